/*
 * Limits how often a kind of warning is logged by counting repeats and keeping the newest message.
 * warn() and a writer thread share the entries under one mutex, and whichever first finds the
 * period over logs what was held back. The thread starts with the first repeat inside a period and
 * sleeps until the earliest deadline.
 */
#include "util/RepeatedWarnings.h"

#include <algorithm>

namespace RTC {
namespace detail {

RepeatedWarnings::RepeatedWarnings(const std::string& logName, std::chrono::milliseconds period)
    : m_period(period), rtclog(logName.c_str()) {}

RepeatedWarnings::~RepeatedWarnings() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_stopping = true;
  m_wake.notify_all();
  if (m_writer.joinable()) {
    // The writer needs the mutex to leave its wait, so joining with it held would deadlock.
    lock.unlock();
    m_writer.join();
    lock.lock();
  }
  const Clock::time_point now = Clock::now();
  // Logs what is still held back, even if its period is not over.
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
  // Counts the current message too. With a period of 1 s and warnings at 0, 0.2 and 0.5 s, the
  // first is logged at once and the writer reports 2 at about 1 s.
  ++entry.heldBack;
  if (now - entry.logged < m_period) {
    if (!m_writer.joinable()) m_writer = std::thread(&RepeatedWarnings::writeHeldBack, this);
    // The first held back gives the writer a time to wake at; later ones do not change it.
    if (entry.heldBack == 1) m_wake.notify_all();
    return;
  }
  logHeldBack(entry, now);
  entry.logged = now;
  entry.heldBack = 0;
}

void RepeatedWarnings::writeHeldBack() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_stopping) {
    Clock::time_point due = Clock::time_point::max();
    for (const auto& entry : m_kinds) {
      if (entry.second.heldBack > 0) due = std::min(due, entry.second.logged + m_period);
    }
    // The maximum stands for nothing held back, so the thread sleeps until notified.
    if (due == Clock::time_point::max()) {
      m_wake.wait(lock);
    } else {
      m_wake.wait_until(lock, due);
    }
    const Clock::time_point now = Clock::now();
    for (auto& entry : m_kinds) {
      Kind& kind = entry.second;
      // A wake-up may come early or for another kind, so each deadline is tested again.
      if (kind.heldBack == 0 || now - kind.logged < m_period) continue;
      logHeldBack(kind, now);
      kind.logged = now;
      kind.heldBack = 0;
    }
  }
}

// Leaves the entry unchanged; a caller that goes on using it must reset logged and heldBack.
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
