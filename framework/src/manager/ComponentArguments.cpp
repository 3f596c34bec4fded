/*
 * Splits the argument into a type name and key=value properties, then picks or checks the instance
 * name. When parsing fails, `out` may be partly filled and only `error` is meaningful.
 */
#include "manager/ComponentArguments.h"

#include "util/TextList.h"

namespace RTC {
namespace detail {

bool parseComponentArguments(const std::string& text, ComponentArguments& out, std::string& error) {
  std::size_t query = text.find('?');
  out.typeName = trimBlanks(text.substr(0, query));
  if (out.typeName.empty()) {
    error = "no component type in \"" + text + "\"";
    return false;
  }
  if (query == std::string::npos) return true;
  for (const std::string& pair : splitTrimmed(text.substr(query + 1), '&')) {
    std::size_t equals = pair.find('=');
    std::string key = equals == std::string::npos ? "" : trimBlanks(pair.substr(0, equals));
    if (key.empty()) {
      error = "bad parameter \"" + pair + "\" in \"" + text + "\" (expected key=value)";
      return false;
    }
    // The first '=' ends the key, so "a=b=c" gives key "a" the value "b=c".
    out.properties.setProperty(key, trimBlanks(pair.substr(equals + 1)));
  }
  return true;
}

std::string lowestFreeInstanceName(const std::string& typeName, const std::set<std::string>& used) {
  for (unsigned long number = 0;; ++number) {
    std::string name = typeName + std::to_string(number);
    if (used.count(name) == 0) return name;
  }
}

bool validInstanceName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    // The cast keeps bytes above 0x7f, as in UTF-8 text, from counting as negative and thus as
    // control characters.
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace detail
}  // namespace RTC
