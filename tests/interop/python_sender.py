#!/usr/bin/env python3
"""A real OpenRTM-aist-Python component, PySender: sends the text of the file
given as its first argument as one RTC.TimedString on its port "out", once for
every line on its standard input, and prints "sent" after each write that
succeeded, "write failed" after one that did not.

   python3 python_sender.py PACKET_FILE [manager options...]
"""
import queue
import sys
import threading

import OpenRTM_aist
import RTC

import python_component


class PySender(OpenRTM_aist.DataFlowComponentBase):
    def __init__(self, manager, text, requests):
        OpenRTM_aist.DataFlowComponentBase.__init__(self, manager)
        self._text = text
        self._requests = requests
        self._sample = RTC.TimedString(RTC.Time(0, 0), "")
        self._out = OpenRTM_aist.OutPort("out", self._sample)

    def onInitialize(self):
        self.addOutPort("out", self._out)
        return RTC.RTC_OK

    def onExecute(self, ec_id):
        try:
            self._requests.get_nowait()
        except queue.Empty:
            return RTC.RTC_OK
        self._sample.data = self._text
        print("sent" if self._out.write() else "write failed", flush=True)
        return RTC.RTC_OK


def main():
    with open(sys.argv[1], encoding="utf-8") as packet:
        text = packet.read()
    requests = queue.Queue()

    def read_requests():
        for _ in sys.stdin:
            requests.put(True)

    threading.Thread(target=read_requests, daemon=True).start()

    python_component.run("PySender", "interop test sender",
                         lambda manager: PySender(manager, text, requests),
                         sys.argv[:1] + sys.argv[2:])


if __name__ == "__main__":
    main()
