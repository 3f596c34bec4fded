// The argument of Manager::createComponent and the instance name it leads to.
//
// "Type" or "Type?instance_name=NAME&key=value...". Pure functions;
// thread-safe.
#ifndef FRAMEWORK_MANAGER_COMPONENTARGUMENTS_H
#define FRAMEWORK_MANAGER_COMPONENTARGUMENTS_H

#include <coil/Properties.h>

#include <set>
#include <string>

namespace RTC {
namespace detail {

struct ComponentArguments {
  std::string typeName;
  /// The key=value pairs after '?', trimmed (instance_name among them).
  coil::Properties properties;
};

/// Parses `text`. Returns false, with `error` set, for an empty type name or
/// a pair without '=' or with an empty key.
bool parseComponentArguments(const std::string& text, ComponentArguments& out, std::string& error);

/// `typeName` followed by the lowest number from 0 that makes a name not in
/// `used` ("Quelvox0", "Quelvox1", ...).
std::string lowestFreeInstanceName(const std::string& typeName, const std::set<std::string>& used);

/// True for a name usable as an instance name: not empty, and free of '/',
/// which would make it a naming path, and of control characters.
bool validInstanceName(const std::string& name);

}  // namespace detail
}  // namespace RTC

#endif
