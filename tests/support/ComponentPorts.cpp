/*
 * Finds a port by comparing the full name in each port's profile with one built from the
 * component's instance name.
 */
#include "support/ComponentPorts.h"

#include <gtest/gtest.h>

namespace testing_support {

RTC::PortService_var portNamed(RTC::RTObject_ptr component, const std::string& port) {
  RTC::ComponentProfile_var profile = component->get_component_profile();
  const std::string wanted = std::string(profile->instance_name.in()) + "." + port;
  RTC::PortServiceList_var ports = component->get_ports();
  for (CORBA::ULong i = 0; i < ports->length(); ++i) {
    RTC::PortProfile_var portProfile = ports[i]->get_port_profile();
    if (wanted == portProfile->name.in()) {
      // The list releases its references when it goes out of scope, so the caller gets one of its
      // own.
      return RTC::PortService::_duplicate(ports[i].in());
    }
  }
  ADD_FAILURE() << "no port " << wanted;
  return RTC::PortService::_nil();
}

}  // namespace testing_support
