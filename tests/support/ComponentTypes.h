// Registering test component types with a manager. Header-only, so that the
// test programs, which do not link the test support library, share it.
#ifndef TESTS_SUPPORT_COMPONENTTYPES_H
#define TESTS_SUPPORT_COMPONENTTYPES_H

#include <coil/Properties.h>
#include <rtm/Manager.h>
#include <rtm/RTObject.h>

#include <map>
#include <string>

namespace testing_support {

/// The profile of component type `type`: implementation_id and type_name
/// `type`, version "1.0.0", kind "DataFlowComponent", activity_type
/// "SPORADIC", language "C++", lang_type "compile"; then the pairs of
/// `more`, which add keys or replace these.
inline coil::Properties componentProfile(const std::string& type,
                                         const std::map<std::string, std::string>& more = {}) {
  coil::Properties profile;
  const std::map<std::string, std::string> pairs = {
      {"implementation_id", type},   {"type_name", type},           {"version", "1.0.0"},
      {"kind", "DataFlowComponent"}, {"activity_type", "SPORADIC"}, {"language", "C++"},
      {"lang_type", "compile"}};
  for (const auto& pair : pairs) profile.setProperty(pair.first, pair.second);
  for (const auto& pair : more) profile.setProperty(pair.first, pair.second);
  return profile;
}

/// Registers with `manager` a factory for `profile` that makes
/// `new Component(manager)` and deletes it. Returns registerFactory's answer.
template <class Component>
bool registerComponentType(RTC::Manager& manager, coil::Properties profile) {
  return manager.registerFactory(
      profile, [](RTC::Manager* m) -> RTC::RTObject_impl* { return new Component(m); },
      [](RTC::RTObject_impl* component) { delete component; });
}

}  // namespace testing_support

#endif
