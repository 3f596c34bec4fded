// Connections and activations made at start-up from the configuration:
// manager.components.preconnect and manager.components.preactivation.
//
//   preconnect:    Comp0.port0?port=Comp1.port1[&port=...][&KEY=VALUE...], ...
//   preactivation: Comp0, rtcname://HOST[:PORT]/PATH/Comp1, ...
//
// A component is an instance name of this process or an rtcname:// URL
// naming one under a name server ("*" in the path matches any context at
// that level, ".rtc" is added to the last element). Preconnect keys without
// a "dataport." prefix get one; dataflow_type push, interface_type
// corba_cdr and subscription_type new are the defaults. connect() is called
// on the first port. An entry that fails is logged (WARN) with one line on
// standard error, and skipped.
#ifndef FRAMEWORK_MANAGER_PRECONNECT_H
#define FRAMEWORK_MANAGER_PRECONNECT_H

#include <coil/Properties.h>
#include <omniORB4/CORBA.h>

#include <omniORB4/Naming.hh>
#include <string>
#include <vector>

namespace RTC {

class Manager;

namespace detail {

/// A port: the component (instance name or rtcname:// URL) and port name.
struct PortAddress {
  std::string component;
  std::string port;
};

struct PreconnectEntry {
  PortAddress from;
  std::vector<PortAddress> to;
  coil::Properties properties;  // connector properties, "dataport." keys
};

/// Parses one preconnect entry. Throws ConfigError naming the fault (no
/// port, no "port=", a query item without '=').
PreconnectEntry parsePreconnectEntry(const std::string& entry);

/// "Comp1.port1" or "rtcname://h/ctx/Comp1.port1": the port name follows
/// the first '.' of the last path element. Throws ConfigError when there is
/// no port name.
PortAddress parsePortAddress(const std::string& text);

/// True for "rtcname://..." addresses.
bool isRtcName(const std::string& component);

/// An rtcname:// URL taken apart: the name server "host:port" (2809 when
/// none is given) and the name path, the last element of kind "rtc".
struct RtcName {
  std::string server;
  CosNaming::Name path;
};
/// Throws ConfigError for a URL without host or path.
RtcName parseRtcName(const std::string& url);

/// Makes the connections of manager.components.preconnect.
/// REQUIRES: the manager's components have been created. Blocking: remote
/// calls for each entry (bounded by the ORB's call timeout).
void preconnectComponents(Manager& manager);

/// Activates the components of manager.components.preactivation in their
/// first owned context. Same requirements as preconnectComponents.
void preactivateComponents(Manager& manager);

}  // namespace detail
}  // namespace RTC

#endif
