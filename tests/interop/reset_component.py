#!/usr/bin/env python3
"""Asks the first execution context of a component to reset it and prints
the return code's name (rtreset does not show it).

   python3 reset_component.py NAMESERVER_PORT HOST_CONTEXT INSTANCE
"""
import sys

import named_component


def main():
    orb, component = named_component.resolve(sys.argv)
    print(component.get_owned_contexts()[0].reset_component(component))
    orb.destroy()


if __name__ == "__main__":
    main()
