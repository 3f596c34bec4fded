// Typed values read out of a configuration: numbers, YES/NO switches and
// host:port addresses, with one-line errors that name the key. Pure
// functions; thread-safe.
#ifndef FRAMEWORK_UTIL_SETTINGS_H
#define FRAMEWORK_UTIL_SETTINGS_H

#include <coil/Properties.h>

#include <stdexcept>
#include <string>

namespace RTC {
namespace detail {

/// A bad command line, configuration file or value; what() is one line that
/// names the culprit.
class ConfigError : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

/// The value of `key` as a number. Throws ConfigError naming the key when it
/// is not a finite number.
double numberSetting(const coil::Properties& config, const std::string& key);

/// The value of `key` as YES (true) or NO (false), in any case. Throws
/// ConfigError naming the key for anything else.
bool yesNoSetting(const coil::Properties& config, const std::string& key);

/// An address setting split at its port: "host", "host:port", ":port",
/// "[v6]:port".
struct HostPort {
  std::string host;  // "[::1]" keeps its brackets
  std::string port;  // empty when none was given
};

/// True for a decimal port number of 0 to 65535.
bool isPortNumber(const std::string& text);

/// `entry` split into host and port. Throws ConfigError naming `key` for a
/// missing ']', a malformed address or an invalid port.
HostPort splitHostPort(const std::string& entry, const std::string& key);

}  // namespace detail
}  // namespace RTC

#endif
