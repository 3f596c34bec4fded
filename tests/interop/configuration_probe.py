#!/usr/bin/env python3
"""Prints what a component's SDO Configuration answers to a fixed series of
calls, one line each, so that two components' answers can be compared.

   python3 configuration_probe.py NAMESERVER_PORT HOST_CONTEXT INSTANCE
"""
import sys

import SDOPackage
from omniORB import CORBA

import named_component


def text(value):
    return CORBA.Any(CORBA.TC_string, value)


def config_set(set_id, values):
    return SDOPackage.ConfigurationSet(
        set_id, "", [SDOPackage.NameValue(k, text(v)) for k, v in values])


def shown(result):
    if isinstance(result, SDOPackage.ConfigurationSet):
        return "%s%s" % (result.id, [(nv.name, nv.value.value()) for nv in result.configuration_data])
    if isinstance(result, list):
        return "[%s]" % ", ".join(shown(item) for item in result)
    if isinstance(result, CORBA.Any):
        return "any(%s)" % result.value()
    return repr(result)


def main():
    orb, component = named_component.resolve(sys.argv)
    conf = component.get_configuration()
    device = SDOPackage.DeviceProfile("speaker", "maker", "x1", "2", [SDOPackage.NameValue("k", text("v"))])
    service = SDOPackage.ServiceProfile("observer", "IDL:RTC/ComponentObserver:1.0", [],
                                        component.get_owned_contexts()[0]._narrow(SDOPackage.SDOService))
    calls = [
        ("get_configuration_parameters", conf.get_configuration_parameters),
        ("get_configuration_parameter_values", conf.get_configuration_parameter_values),
        ("get_configuration_parameter_value(x)", lambda: conf.get_configuration_parameter_value("x")),
        ("get_configuration_parameter_value('')", lambda: conf.get_configuration_parameter_value("")),
        ("get_configuration_sets", conf.get_configuration_sets),
        ("get_active_configuration_set", conf.get_active_configuration_set),
        ("get_configuration_set('')", lambda: conf.get_configuration_set("")),
        ("get_configuration_set(none)", lambda: conf.get_configuration_set("none")),
        ("activate_configuration_set('')", lambda: conf.activate_configuration_set("")),
        ("activate_configuration_set(none)", lambda: conf.activate_configuration_set("none")),
        ("set_configuration_set_values('')", lambda: conf.set_configuration_set_values(config_set("", []))),
        ("set_configuration_set_values(default)",
         lambda: conf.set_configuration_set_values(config_set("default", [("a", "1")]))),
        ("get_active_configuration_set", conf.get_active_configuration_set),
        ("activate_configuration_set(default)", lambda: conf.activate_configuration_set("default")),
        ("get_active_configuration_set", conf.get_active_configuration_set),
        ("set_configuration_set_values(default)",
         lambda: conf.set_configuration_set_values(config_set("default", [("b", "2"), ("a", "3")]))),
        ("add_configuration_set(extra)", lambda: conf.add_configuration_set(config_set("extra", [("c", "4")]))),
        ("add_configuration_set(extra)", lambda: conf.add_configuration_set(config_set("extra", []))),
        ("add_configuration_set('')", lambda: conf.add_configuration_set(config_set("", []))),
        ("activate_configuration_set(extra)", lambda: conf.activate_configuration_set("extra")),
        ("get_active_configuration_set", conf.get_active_configuration_set),
        ("remove_configuration_set(default)", lambda: conf.remove_configuration_set("default")),
        ("add_configuration_set(default)", lambda: conf.add_configuration_set(config_set("default", []))),
        ("remove_configuration_set(extra)", lambda: conf.remove_configuration_set("extra")),
        ("activate_configuration_set(default)", lambda: conf.activate_configuration_set("default")),
        ("remove_configuration_set(extra)", lambda: conf.remove_configuration_set("extra")),
        ("remove_configuration_set(extra)", lambda: conf.remove_configuration_set("extra")),
        ("remove_configuration_set('')", lambda: conf.remove_configuration_set("")),
        ("get_configuration_set(default)", lambda: conf.get_configuration_set("default")),
        ("get_configuration_parameters", conf.get_configuration_parameters),
        ("add_service_profile", lambda: conf.add_service_profile(service)),
        ("get_service_profiles", component.get_service_profiles),
        ("remove_service_profile(observer)", lambda: conf.remove_service_profile("observer")),
        ("remove_service_profile('')", lambda: conf.remove_service_profile("")),
        ("set_device_profile", lambda: conf.set_device_profile(device)),
        ("get_device_profile", lambda: (lambda d: (d.device_type, d.manufacturer, d.model, d.version,
                                                   [(nv.name, nv.value.value()) for nv in d.properties]))(
            component.get_device_profile())),
        ("get_organizations", component.get_organizations),
    ]
    for label, call in calls:
        try:
            print("%s -> %s" % (label, shown(call())))
        except CORBA.UserException as error:
            print("%s raises %s" % (label, type(error).__name__))
    orb.destroy()


if __name__ == "__main__":
    main()
