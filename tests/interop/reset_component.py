#!/usr/bin/env python3
"""Asks the first execution context of a component to reset it and prints
the return code's name (rtreset does not show it).

   python3 reset_component.py NAMESERVER_PORT HOST_CONTEXT INSTANCE
"""
import sys

import CosNaming
import RTC
from omniORB import CORBA


def main():
    port, host, instance = sys.argv[1:4]
    orb = CORBA.ORB_init([sys.argv[0]], CORBA.ORB_ID)
    names = orb.string_to_object("corbaloc::127.0.0.1:%s/NameService" % port)
    names = names._narrow(CosNaming.NamingContext)
    component = names.resolve([CosNaming.NameComponent(host, "host_cxt"),
                               CosNaming.NameComponent(instance, "rtc")])._narrow(RTC.RTObject)
    print(component.get_owned_contexts()[0].reset_component(component))
    orb.destroy()


if __name__ == "__main__":
    main()
