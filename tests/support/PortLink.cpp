/*
 * Builds the profile for a two-port connector, hands it to the first port and returns the id that
 * comes back. connectPorts gets its profile from connectorProfile, which reads the data type
 * through stringProperty before it fills in defaults. Failures, whether a missing data type or a
 * return code other than RTC_OK, surface as std::runtime_error.
 */
#include "support/PortLink.h"

#include <stdexcept>

#include "rtcctl/ComponentInfo.h"

namespace testing_support {

namespace {

bool hasKey(const PropertyList& properties, const std::string& key) {
  for (const auto& property : properties) {
    if (property.first == key) return true;
  }
  return false;
}

// The sequence must grow before it is indexed, since a CORBA sequence has no element at its old
// length. Name and value are both copied from the const char*, so the caller's strings may go
// afterwards.
void append(SDOPackage::NVList& list, const std::string& name, const std::string& value) {
  const CORBA::ULong index = list.length();
  list.length(index + 1);
  list[index].name = name.c_str();
  list[index].value <<= value.c_str();
}

}  // namespace

RTC::ConnectorProfile connectorProfile(RTC::PortService_ptr first, RTC::PortService_ptr second,
                                       const PropertyList& extraProperties) {
  RTC::PortProfile_var firstProfile = first->get_port_profile();
  RTC::PortProfile_var secondProfile = second->get_port_profile();
  const std::string dataType = stringProperty(firstProfile->properties, "dataport.data_type");
  if (dataType.empty()) {
    throw std::runtime_error(std::string("port ") + firstProfile->name.in() +
                             " has no dataport.data_type");
  }

  // Starting from the caller's list puts its entries first and lets hasKey keep a default from
  // overriding them.
  PropertyList properties = extraProperties;
  const PropertyList defaults = {{"dataport.dataflow_type", "push"},
                                 {"dataport.interface_type", "corba_cdr"},
                                 {"dataport.subscription_type", "flush"},
                                 {"dataport.data_type", dataType}};
  for (const auto& property : defaults) {
    if (!hasKey(properties, property.first)) properties.push_back(property);
  }

  RTC::ConnectorProfile profile;
  profile.name = (std::string(firstProfile->name.in()) + secondProfile->name.in()).c_str();
  profile.connector_id = "";
  profile.ports.length(2);
  // An object reference assigned to a sequence element is taken over, so _duplicate leaves the
  // caller its own reference.
  profile.ports[0] = RTC::PortService::_duplicate(first);
  profile.ports[1] = RTC::PortService::_duplicate(second);
  for (const auto& property : properties)
    append(profile.properties, property.first, property.second);
  return profile;
}

std::string connectPorts(RTC::PortService_ptr first, RTC::PortService_ptr second,
                         const PropertyList& extraProperties) {
  RTC::ConnectorProfile profile = connectorProfile(first, second, extraProperties);
  const RTC::ReturnCode_t code = first->connect(profile);
  if (code != RTC::RTC_OK) {
    throw std::runtime_error(std::string("connect failed: ") + rtcctl::returnCodeName(code));
  }
  // connect takes the profile as an in-out argument, so the id is read from the same object that
  // went in with an empty one.
  return profile.connector_id.in();
}

void disconnectPorts(RTC::PortService_ptr port, const std::string& id) {
  const RTC::ReturnCode_t code = port->disconnect(id.c_str());
  if (code != RTC::RTC_OK) {
    throw std::runtime_error(std::string("disconnect failed: ") + rtcctl::returnCodeName(code));
  }
}

std::string stringProperty(const SDOPackage::NVList& properties, const std::string& name) {
  for (CORBA::ULong i = 0; i < properties.length(); ++i) {
    const char* value = nullptr;
    // The extracted pointer still belongs to the Any; returning it as std::string makes the copy
    // the caller keeps.
    if (name == properties[i].name.in() && (properties[i].value >>= value)) return value;
  }
  return "";
}

}  // namespace testing_support
