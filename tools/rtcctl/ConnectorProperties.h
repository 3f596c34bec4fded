// Connector properties for a data-port connection, and the checks made on
// them before a connect() is sent: the port types must pair, and every
// property that a port also declares must be one of the values it accepts.
// Plain values, no CORBA types.
#ifndef RTCCTL_CONNECTORPROPERTIES_H
#define RTCCTL_CONNECTORPROPERTIES_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rtcctl {

/// Key/value pairs in the order they were given.
using PropertyList = std::vector<std::pair<std::string, std::string>>;

/// The value of `key`, or null when it is missing.
const std::string* findProperty(const PropertyList& properties, const std::string& key);
/// Sets `key`, replacing an earlier value.
void setProperty(PropertyList& properties, const std::string& key, const std::string& value);

/// Splits "key=value" at the first '='; throws std::invalid_argument when
/// there is no '=' or the key is empty.
std::pair<std::string, std::string> parseKeyValue(const std::string& text);

/// Fills what the user did not give: push data flow, corba_cdr interface,
/// "new" subscription and `dataType` (the first port's data type).
void addConnectorDefaults(PropertyList& properties, const std::string& dataType);

/// True when a port declaring `accepted` ("flush,new", "Any", ...) takes
/// `value`: it is one of the comma-separated items, trimmed, or an item is
/// "any" in any case.
bool acceptsValue(const std::string& accepted, const std::string& value);

/// True for a DataOutPort and a DataInPort, in either order.
bool portTypesPair(const std::string& first, const std::string& second);

struct Incompatibility {
  std::size_t portIndex;  // index into the `ports` argument
  std::string key;
  std::string value;
  std::string accepted;
};

/// The first connector property that one of `ports` declares but does not
/// accept, or nothing when all fit.
std::optional<Incompatibility> findIncompatibility(const PropertyList& connector,
                                                   const std::vector<PropertyList>& ports);

}  // namespace rtcctl

#endif
