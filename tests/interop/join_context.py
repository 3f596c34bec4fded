#!/usr/bin/env python3
"""Adds a guest component to the first execution context an owner component
owns and, with "activate", activates it there; prints the return code of
the addition and of the activation. A real context takes an added component
in at its next period, and refuses to activate it until then, so the
activation is tried again for a while.

   python3 join_context.py NAMESERVER_PORT HOST_CONTEXT OWNER GUEST [activate]
"""
import sys
import time

import RTC

import named_component


def main():
    orb, owner = named_component.resolve(sys.argv[:4])
    _, guest = named_component.resolve(sys.argv[:3] + sys.argv[4:5], orb)
    context = owner.get_owned_contexts()[0]
    print(context.add_component(guest))
    if sys.argv[5:6] == ["activate"]:
        deadline = time.monotonic() + 10
        answer = context.activate_component(guest)
        while answer == RTC.BAD_PARAMETER and time.monotonic() < deadline:
            time.sleep(0.05)
            answer = context.activate_component(guest)
        print(answer)
    orb.destroy()


if __name__ == "__main__":
    main()
