#include "util/RepeatedWarnings.h"

namespace RTC {
namespace detail {

RepeatedWarnings::RepeatedWarnings(const std::string& logName, std::chrono::milliseconds period)
    : m_period(period), rtclog(logName.c_str()) {}

RepeatedWarnings::~RepeatedWarnings() {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Clock::time_point now = Clock::now();
  for (const auto& entry : m_kinds) {
    if (entry.second.heldBack > 0) logHeldBack(entry.second, now);
  }
}

void RepeatedWarnings::setLogName(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  rtclog.setName(name.c_str());
}

void RepeatedWarnings::warn(const std::string& kind, const std::string& message) {
  if (!Logger::isEnabled(Logger::RTL_WARN)) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  const Clock::time_point now = Clock::now();
  auto found = m_kinds.find(kind);
  if (found == m_kinds.end()) {
    Kind& first = m_kinds[kind];
    first.logged = now;
    RTC_WARN_STR(message);
    return;
  }
  Kind& entry = found->second;
  entry.lastMessage = message;
  ++entry.heldBack;
  if (now - entry.logged < m_period) return;
  logHeldBack(entry, now);
  entry.logged = now;
  entry.heldBack = 0;
}

void RepeatedWarnings::logHeldBack(const Kind& kind, Clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - kind.logged).count();
  if (kind.heldBack == 1) {
    RTC_WARN_STR(kind.lastMessage);
    return;
  }
  RTC_WARN(
      ("%s (%lu like it in the last %.1f s)", kind.lastMessage.c_str(), kind.heldBack, seconds));
}

}  // namespace detail
}  // namespace RTC
