/*
 * Stores string settings in two layers, values and defaults, where a value hides the default of
 * the same key. Lookups fall from values to defaults to a shared empty string. Merging and node
 * extraction copy each layer separately, so a default stays a default.
 */
#include <coil/Properties.h>

#include <set>

namespace coil {

namespace {
const std::string kEmpty;
}

Properties::Properties(const char* defaults[], long num) { setDefaults(defaults, num); }

void Properties::setDefaults(const char* defaults[], long num) {
  if (defaults == nullptr) return;
  // Reads key and value pairs up to a null or empty key; with num 5 the entry at index 4 has no
  // partner and is ignored.
  for (long i = 0; i + 1 < num && defaults[i] != nullptr && defaults[i][0] != '\0'; i += 2) {
    if (defaults[i + 1] == nullptr) break;
    m_defaults[defaults[i]] = defaults[i + 1];
  }
}

const std::string& Properties::getProperty(const std::string& key) const {
  auto v = m_values.find(key);
  if (v != m_values.end()) return v->second;
  return getDefault(key);
}

// A key set to an empty string still counts as present, so def is not used for it.
std::string Properties::getProperty(const std::string& key, const std::string& def) const {
  return hasKey(key) ? getProperty(key) : def;
}

const std::string& Properties::getDefault(const std::string& key) const {
  auto d = m_defaults.find(key);
  return d == m_defaults.end() ? kEmpty : d->second;
}

std::string Properties::setProperty(const std::string& key, const std::string& value) {
  // Copied before the assignment, because getProperty() may return a reference to the very string
  // about to change.
  std::string old = getProperty(key);
  m_values[key] = value;
  return old;
}

std::string Properties::setDefault(const std::string& key, const std::string& value) {
  std::string old = getDefault(key);
  m_defaults[key] = value;
  return old;
}

bool Properties::hasKey(const std::string& key) const {
  return m_values.count(key) != 0 || m_defaults.count(key) != 0;
}

// Drops both layers, so no default shows through afterwards.
void Properties::removeProperty(const std::string& key) {
  m_values.erase(key);
  m_defaults.erase(key);
}

// Even a read of a missing key stores a value here, which then hides later changes to its default.
std::string& Properties::operator[](const std::string& key) {
  auto v = m_values.find(key);
  if (v != m_values.end()) return v->second;
  return m_values[key] = getDefault(key);
}

std::vector<std::string> Properties::propertyNames() const {
  std::set<std::string> names;
  for (const auto& kv : m_defaults) names.insert(kv.first);
  for (const auto& kv : m_values) names.insert(kv.first);
  return std::vector<std::string>(names.begin(), names.end());
}

Properties Properties::getNode(const std::string& prefix) const {
  Properties node;
  // The dot keeps whole names apart: prefix "a" turns "a.b" into "b" but skips "ab.c" and "a"
  // itself.
  const std::string head = prefix + ".";
  for (const auto& kv : m_defaults)
    if (kv.first.compare(0, head.size(), head) == 0)
      node.m_defaults[kv.first.substr(head.size())] = kv.second;
  for (const auto& kv : m_values)
    if (kv.first.compare(0, head.size(), head) == 0)
      node.m_values[kv.first.substr(head.size())] = kv.second;
  return node;
}

// The other side wins within each layer, but its defaults do not override values already set here.
Properties& Properties::operator<<(const Properties& other) {
  for (const auto& kv : other.m_defaults) m_defaults[kv.first] = kv.second;
  for (const auto& kv : other.m_values) m_values[kv.first] = kv.second;
  return *this;
}

}  // namespace coil
