/*
 * Turns the remote answers of one component into plain strings and lists. componentState() and
 * stateIn() both rank contexts through rankOf(), while readPorts() collects the ports and
 * findPort() searches its result. CORBA system exceptions pass through to the caller, except in
 * portDisplayName(), which replaces them with a text.
 */
#include "rtcctl/ComponentInfo.h"

#include "rtcctl/CommandError.h"

namespace rtcctl {

namespace {

// States in rising precedence; componentState shows the highest one seen.
const char* const kStatesByRank[] = {"Unknown", "Created", "Inactive", "Active", "Error"};

// The result indexes kStatesByRank, so the numbers here and the order of that array must change
// together. A nil context counts as 1, "Created", and the component is asked only about contexts
// that are not nil.
int rankOf(RTC::RTObject_ptr component, RTC::ExecutionContext_ptr context) {
  if (CORBA::is_nil(context) || !component->is_alive(context)) return 1;
  switch (context->get_component_state(component)) {
    case RTC::INACTIVE_STATE:
      return 2;
    case RTC::ACTIVE_STATE:
      return 3;
    case RTC::ERROR_STATE:
      return 4;
    default:
      return 0;  // CREATED_STATE: the context does not know the component
  }
}

}  // namespace

std::string stateIn(RTC::RTObject_ptr component, RTC::ExecutionContext_ptr context) {
  return kStatesByRank[rankOf(component, context)];
}

// Inactive (2) in an owned context and Error (4) in a participating one give "Error". Without
// contexts the rank stays 0, "Unknown".
std::string componentState(RTC::RTObject_ptr component) {
  int rank = 0;
  RTC::ExecutionContextList_var owned = component->get_owned_contexts();
  RTC::ExecutionContextList_var participating = component->get_participating_contexts();
  for (const RTC::ExecutionContextList* contexts : {&owned.in(), &participating.in()})
    for (CORBA::ULong i = 0; i < contexts->length(); ++i)
      rank = std::max(rank, rankOf(component, (*contexts)[i]));
  return kStatesByRank[rank];
}

std::string returnCodeName(RTC::ReturnCode_t code) {
  switch (code) {
    case RTC::RTC_OK:
      return "RTC_OK";
    case RTC::RTC_ERROR:
      return "RTC_ERROR";
    case RTC::BAD_PARAMETER:
      return "BAD_PARAMETER";
    case RTC::UNSUPPORTED:
      return "UNSUPPORTED";
    case RTC::OUT_OF_RESOURCES:
      return "OUT_OF_RESOURCES";
    case RTC::PRECONDITION_NOT_MET:
      return "PRECONDITION_NOT_MET";
    default:
      return "return code " + std::to_string(static_cast<int>(code));
  }
}

PropertyList toPropertyList(const SDOPackage::NVList& values) {
  PropertyList properties;
  for (CORBA::ULong i = 0; i < values.length(); ++i) {
    // The any keeps ownership of the extracted text, so it is copied into `value`; the object
    // reference is ours and its _var releases it.
    const char* text = nullptr;
    CORBA::Object_var object;
    std::string value;
    if (values[i].value >>= text)
      value = text;
    else if (values[i].value >>= CORBA::Any::to_object(object.out()))
      value = "<object>";
    else
      value = "<value>";
    properties.emplace_back(values[i].name.in(), value);
  }
  return properties;
}

SDOPackage::NVList toNVList(const PropertyList& properties) {
  SDOPackage::NVList values;
  values.length(static_cast<CORBA::ULong>(properties.size()));
  for (CORBA::ULong i = 0; i < values.length(); ++i) {
    values[i].name = properties[i].first.c_str();
    values[i].value <<= properties[i].second.c_str();
  }
  return values;
}

std::vector<PortInfo> readPorts(RTC::RTObject_ptr component, const std::string& instanceName) {
  const std::string prefix = instanceName + ".";
  std::vector<PortInfo> ports;
  RTC::PortServiceList_var refs = component->get_ports();
  for (CORBA::ULong i = 0; i < refs->length(); ++i) {
    PortInfo port;
    // The sequence releases its references when `refs` goes out of scope, so the entry needs one
    // of its own.
    port.ref = RTC::PortService::_duplicate(refs[i]);
    port.profile = port.ref->get_port_profile();
    port.name = port.profile->name.in();
    // With instance "Quelvox0", "Quelvox0.inSpeakData" becomes "inSpeakData"; a name without the
    // prefix stays whole.
    if (port.name.compare(0, prefix.size(), prefix) == 0) port.name.erase(0, prefix.size());
    port.properties = toPropertyList(port.profile->properties);
    const std::string* type = findProperty(port.properties, "port.port_type");
    port.type = type ? *type : "Port";
    ports.push_back(std::move(port));
  }
  return ports;
}

// Reads the profiles of all ports before comparing, so one port that fails to answer ends the
// search with its exception. `name` must lack the instance prefix.
PortInfo findPort(RTC::RTObject_ptr component, const std::string& name,
                  const std::string& pathText) {
  RTC::ComponentProfile_var profile = component->get_component_profile();
  for (PortInfo& port : readPorts(component, profile->instance_name.in()))
    if (port.name == name) return std::move(port);
  throw CommandError("no port '" + pathText + "'");
}

std::string portDisplayName(RTC::PortService_ptr ref) {
  try {
    RTC::PortProfile_var profile = ref->get_port_profile();
    return profile->name.in();
  } catch (const CORBA::SystemException&) {
    return "<not answering>";
  }
}

}  // namespace rtcctl
