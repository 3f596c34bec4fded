/*
 * Turns configuration text into checked values and reports what does not fit as a ConfigError
 * starting with the key. The number and switch readers parse a trimmed copy but quote the
 * untrimmed value in errors. splitHostPort takes its entry untrimmed and leaves the port to
 * isPortNumber.
 */
#include "util/Settings.h"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "util/TextList.h"

namespace RTC {
namespace detail {

bool isPortNumber(const std::string& text) {
  // Five digits at most keep atoi within int; "65536" gets that far and fails the comparison.
  return !text.empty() && text.size() <= 5 &&
         text.find_first_not_of("0123456789") == std::string::npos &&
         std::atoi(text.c_str()) <= 65535;
}

HostPort splitHostPort(const std::string& entry, const std::string& key) {
  HostPort result;
  std::size_t hostEnd = 0;
  if (!entry.empty() && entry[0] == '[') {
    hostEnd = entry.find(']');
    if (hostEnd == std::string::npos) throw ConfigError(key + ": missing ']' in '" + entry + "'");
    ++hostEnd;
  } else {
    hostEnd = entry.find(':');
    if (hostEnd == std::string::npos) hostEnd = entry.size();
  }
  result.host = entry.substr(0, hostEnd);
  if (hostEnd < entry.size()) {
    // Only a bracketed host can get here without a colon, as in "[::1]80".
    if (entry[hostEnd] != ':') throw ConfigError(key + ": malformed address '" + entry + "'");
    result.port = entry.substr(hostEnd + 1);
  }
  if (!result.port.empty() && !isPortNumber(result.port)) {
    throw ConfigError(key + ": invalid port in '" + entry + "'");
  }
  return result;
}

double numberSetting(const coil::Properties& config, const std::string& key) {
  const std::string text = trimBlanks(config.getProperty(key));
  char* end = nullptr;
  // strtod leaves errno alone on success, so a stale ERANGE would reject a good number.
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // Empty text needs its own test: *end is '\0' there too.
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value)) {
    throw ConfigError(key + ": '" + config.getProperty(key) + "' is not a number");
  }
  return value;
}

bool yesNoSetting(const coil::Properties& config, const std::string& key) {
  const std::string text = trimBlanks(config.getProperty(key));
  if (::strcasecmp(text.c_str(), "YES") == 0) return true;
  if (::strcasecmp(text.c_str(), "NO") == 0) return false;
  throw ConfigError(key + ": expected YES or NO, got '" + config.getProperty(key) + "'");
}

}  // namespace detail
}  // namespace RTC
