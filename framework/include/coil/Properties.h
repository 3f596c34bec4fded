// coil::Properties: a set of string key/value pairs with defaults.
//
// Keys are dotted paths ("exec_cxt.periodic.rate"). A key that was never set
// answers its default, and a key with neither answers the empty string.
// Not thread-safe: one owner at a time.
#ifndef COIL_PROPERTIES_H
#define COIL_PROPERTIES_H

#include <climits>
#include <map>
#include <string>
#include <vector>

namespace coil {

class Properties {
 public:
  Properties() = default;

  /// Reads key, value, key, value ... from `defaults` until the first empty
  /// key or until `num` strings have been read. The pairs become defaults.
  explicit Properties(const char* defaults[], long num = LONG_MAX);

  /// The value of `key`, or its default, or "".
  const std::string& getProperty(const std::string& key) const;
  /// The value of `key`, or its default, or `def` when it has neither.
  /// Returned by value: `def` is often a temporary.
  std::string getProperty(const std::string& key, const std::string& def) const;
  /// The default of `key`, or "".
  const std::string& getDefault(const std::string& key) const;

  /// Sets `key` and returns the value it had before.
  std::string setProperty(const std::string& key, const std::string& value);
  std::string setDefault(const std::string& key, const std::string& value);
  void setDefaults(const char* defaults[], long num = LONG_MAX);

  /// True when `key` has a value or a default.
  bool hasKey(const std::string& key) const;
  /// Removes a value and its default.
  void removeProperty(const std::string& key);

  /// The value of `key` for assignment, created empty when missing.
  std::string& operator[](const std::string& key);
  const std::string& operator[](const std::string& key) const { return getProperty(key); }

  /// Keys with a value or a default, in sorted order.
  std::vector<std::string> propertyNames() const;
  std::size_t size() const { return propertyNames().size(); }

  /// The sub-set below `prefix` ("exec_cxt" gives "periodic.rate" ...).
  Properties getNode(const std::string& prefix) const;

  /// Copies every key of `other` into this one (values and defaults).
  Properties& operator<<(const Properties& other);

 private:
  std::map<std::string, std::string> m_values;
  std::map<std::string, std::string> m_defaults;
};

}  // namespace coil

#endif
