/*
 * Keeps one set of time limits for the process behind a mutex. configure() builds a whole set and
 * passes it to set(), while current() returns a copy, so readers never see half a change.
 */
#include "ports/PortSettings.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

namespace RTC {
namespace detail {

namespace {

std::mutex g_mutex;
PortSettings g_settings;

void readSeconds(const coil::Properties& config, const char* key, std::chrono::milliseconds& into) {
  const std::string text = config.getProperty(key);
  if (text.empty()) return;
  const double seconds = std::strtod(text.c_str(), nullptr);
  if (std::isfinite(seconds) && seconds > 0 && seconds < 1e6) {
    // Rounded up so that a tiny positive value does not become 0 ms: 0.0004 s gives ceil(0.4) = 1
    // ms.
    into = std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
  }
}

}  // namespace

PortSettings PortSettings::current() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_settings;
}

void PortSettings::configure(const coil::Properties& config) {
  // Starts from the defaults, so a second call drops earlier values.
  PortSettings settings;
  readSeconds(config, "port.call_timeout", settings.callTimeout);
  readSeconds(config, "port.check_timeout", settings.checkTimeout);
  readSeconds(config, "port.put_timeout", settings.putTimeout);
  readSeconds(config, "port.connection_timeout", settings.connectionTimeout);
  set(settings);
}

void PortSettings::set(const PortSettings& settings) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_settings = settings;
}

}  // namespace detail
}  // namespace RTC
