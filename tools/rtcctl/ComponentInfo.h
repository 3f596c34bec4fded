// What rtcctl reads from one component over the wire: its overall state,
// its ports and their connections. Only standard RT component operations
// are used, so any conforming component answers.
#ifndef RTCCTL_COMPONENTINFO_H
#define RTCCTL_COMPONENTINFO_H

#include <omniORB4/CORBA.h>

#include <rtm/idl/RTC.hh>
#include <string>
#include <vector>

#include "rtcctl/ConnectorProperties.h"

namespace rtcctl {

/// "Active", "Inactive", "Error", "Created" or "Unknown", over the owned and
/// then the participating contexts, the worst first (Error > Active >
/// Inactive > Created > Unknown).
std::string componentState(RTC::RTObject_ptr component);
/// The same for one context: "Created" when the component is not alive in it.
std::string stateIn(RTC::RTObject_ptr component, RTC::ExecutionContext_ptr context);

/// "RTC_OK", "BAD_PARAMETER", ...
std::string returnCodeName(RTC::ReturnCode_t code);

/// String values as they are; other values as "<object>" or "<value>".
PropertyList toPropertyList(const SDOPackage::NVList& values);
/// NameValues holding string anys.
SDOPackage::NVList toNVList(const PropertyList& properties);

struct PortInfo {
  std::string name;  // without the "<instance>." prefix
  std::string type;  // port.port_type: DataInPort, DataOutPort, CorbaPort, ...
  RTC::PortService_var ref;
  RTC::PortProfile_var profile;
  PropertyList properties;
};

/// Every port of `component`; the instance name is stripped from the names.
std::vector<PortInfo> readPorts(RTC::RTObject_ptr component, const std::string& instanceName);
/// The port called `name`, or throws CommandError naming `pathText`.
PortInfo findPort(RTC::RTObject_ptr component, const std::string& name,
                  const std::string& pathText);

/// "Quelvox0.inSpeakData": the profile name of the port `ref`, or
/// "<not answering>" when it cannot be reached.
std::string portDisplayName(RTC::PortService_ptr ref);

}  // namespace rtcctl

#endif
