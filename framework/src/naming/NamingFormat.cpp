/*
 * Expands naming formats into name paths and cuts a name path into id and kind pairs. Each list
 * entry goes through one left-to-right scan, which tries a token as a profile key first and then
 * as a host, manager or process token. Substituted text is not scanned again, so a '%' inside a
 * property value stays as it is.
 */
#include "naming/NamingFormat.h"

#include <sys/utsname.h>
#include <unistd.h>

#include "util/TextList.h"

namespace RTC {
namespace detail {

namespace {

std::string hostName() {
  struct utsname names;
  if (::uname(&names) != 0) return "localhost";
  return names.nodename;
}

// The profile key a token stands for, or null.
const char* profileKey(char token) {
  static const struct {
    char token;
    const char* key;
  } kTokens[] = {{'n', "instance_name"},    {'t', "type_name"}, {'m', "type_name"},
                 {'v', "version"},          {'V', "vendor"},    {'c', "category"},
                 {'i', "implementation_id"}};
  for (const auto& entry : kTokens)
    if (entry.token == token) return entry.key;
  return nullptr;
}

std::string expandOne(const std::string& format, const coil::Properties& component,
                      const std::string& managerName) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A '%' at the very end has no token after it and is copied literally, which also keeps the
    // ++i below inside the string.
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    const char token = format[++i];
    const char* const key = profileKey(token);
    if (key != nullptr) {
      out += component.getProperty(key);
    } else if (token == 'h') {
      out += hostName();
    } else if (token == 'M') {
      out += managerName;
    } else if (token == 'p') {
      out += std::to_string(::getpid());
    } else if (token == '%') {
      out += '%';
    } else {
      out += '%';
      out += token;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> expandNamingFormats(const std::string& formats,
                                             const coil::Properties& component,
                                             const std::string& managerName) {
  std::vector<std::string> names;
  // The list is split before expansion, so a comma inside a property value stays in the name
  // instead of starting another one.
  for (const std::string& format : splitTrimmed(formats, ',')) {
    names.push_back(expandOne(format, component, managerName));
  }
  return names;
}

std::vector<NameComponentText> splitNamePath(const std::string& path) {
  std::vector<NameComponentText> parts;
  for (const std::string& part : splitTrimmed(path, '/')) {
    // The last dot decides: "a.b.rtc" gives id "a.b" and kind "rtc".
    const std::size_t dot = part.rfind('.');
    if (dot == std::string::npos) {
      parts.push_back({part, std::string()});
    } else {
      parts.push_back({part.substr(0, dot), part.substr(dot + 1)});
    }
  }
  return parts;
}

}  // namespace detail
}  // namespace RTC
