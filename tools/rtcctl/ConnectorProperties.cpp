/*
 * Handles connector properties as an ordered list of key and value pairs and checks them against
 * what ports accept, all without remote calls. Lookups go through findProperty(), where the first
 * entry of a key wins. Defaults have to be added before findIncompatibility() if they are to be
 * checked too.
 */
#include "rtcctl/ConnectorProperties.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace rtcctl {

namespace {

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool isAny(const std::string& item) {
  std::string lower = item;
  // tolower() is undefined for negative values, hence the unsigned char parameter.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "any";
}

}  // namespace

// The pointer leads into the caller's list, so it must not be used after the list grows or is
// destroyed.
const std::string* findProperty(const PropertyList& properties, const std::string& key) {
  for (const auto& entry : properties)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

void setProperty(PropertyList& properties, const std::string& key, const std::string& value) {
  for (auto& entry : properties) {
    if (entry.first == key) {
      entry.second = value;
      return;
    }
  }
  properties.emplace_back(key, value);
}

// Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". An empty value is allowed, an
// empty key is not.
std::pair<std::string, std::string> parseKeyValue(const std::string& text) {
  const auto equals = text.find('=');
  if (equals == std::string::npos)
    throw std::invalid_argument("property '" + text + "' is not key=value");
  std::string key = trim(text.substr(0, equals));
  if (key.empty()) throw std::invalid_argument("property '" + text + "' has an empty key");
  return {key, trim(text.substr(equals + 1))};
}

void addConnectorDefaults(PropertyList& properties, const std::string& dataType) {
  const std::pair<const char*, std::string> defaults[] = {
      {"dataport.dataflow_type", "push"},
      {"dataport.interface_type", "corba_cdr"},
      {"dataport.subscription_type", "new"},
      {"dataport.data_type", dataType},
  };
  // A key that is already present keeps its value, even an empty one.
  for (const auto& entry : defaults)
    if (!findProperty(properties, entry.first)) properties.emplace_back(entry.first, entry.second);
}

// "push, pull" accepts "pull" because items are trimmed. Case matters except for "any", and an
// empty list accepts only an empty value.
bool acceptsValue(const std::string& accepted, const std::string& value) {
  std::string::size_type start = 0;
  while (true) {
    const auto comma = accepted.find(',', start);
    const std::string item = trim(accepted.substr(start, comma - start));
    if (item == value || isAny(item)) return true;
    if (comma == std::string::npos) return false;
    start = comma + 1;
  }
}

bool portTypesPair(const std::string& first, const std::string& second) {
  return (first == "DataOutPort" && second == "DataInPort") ||
         (first == "DataInPort" && second == "DataOutPort");
}

// Reports the first conflict in connector order, then port order. A port that lacks the key does
// not object. If the connector says "push" and the second port lists "pull", the result holds
// index 1 and both texts.
std::optional<Incompatibility> findIncompatibility(const PropertyList& connector,
                                                   const std::vector<PropertyList>& ports) {
  for (const auto& [key, value] : connector) {
    for (std::size_t i = 0; i < ports.size(); ++i) {
      const std::string* accepted = findProperty(ports[i], key);
      if (accepted && !acceptsValue(*accepted, value))
        return Incompatibility{i, key, value, *accepted};
    }
  }
  return std::nullopt;
}

}  // namespace rtcctl
