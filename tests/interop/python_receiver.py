#!/usr/bin/env python3
"""A real OpenRTM-aist-Python component, PyReceiver: writes the text of each
RTC.TimedString that arrives on its port "in" to DIR/received-N (N from 1 on)
and then prints "received N".

   python3 python_receiver.py DIR [manager options...]
"""
import os
import sys

import OpenRTM_aist
import RTC

import python_component


class PyReceiver(OpenRTM_aist.DataFlowComponentBase):
    def __init__(self, manager, folder):
        OpenRTM_aist.DataFlowComponentBase.__init__(self, manager)
        self._folder = folder
        self._count = 0
        self._sample = RTC.TimedString(RTC.Time(0, 0), "")
        self._in = OpenRTM_aist.InPort("in", self._sample)

    def onInitialize(self):
        self.addInPort("in", self._in)
        return RTC.RTC_OK

    def onExecute(self, ec_id):
        while self._in.isNew():
            sample = self._in.read()
            self._count += 1
            path = os.path.join(self._folder, "received-%d" % self._count)
            with open(path, "w", encoding="utf-8") as received:
                received.write(sample.data)
            print("received %d" % self._count, flush=True)
        return RTC.RTC_OK


def main():
    folder = sys.argv[1]
    python_component.run("PyReceiver", "interop test receiver",
                         lambda manager: PyReceiver(manager, folder), sys.argv[:1] + sys.argv[2:])


if __name__ == "__main__":
    main()
