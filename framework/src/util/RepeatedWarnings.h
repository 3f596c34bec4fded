// WARN records of one port, summarised when the same kind repeats: the first
// of a kind is logged at once, later ones at most once a second as one record
// that carries how many were held back. What is held back is logged once a
// period has passed since the last record of its kind, by a thread of its own
// that starts with the first warning held back, and at destruction.
//
// Thread-safe.
#ifndef FRAMEWORK_UTIL_REPEATEDWARNINGS_H
#define FRAMEWORK_UTIL_REPEATEDWARNINGS_H

#include <rtm/SystemLogger.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace RTC {
namespace detail {

class RepeatedWarnings {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RepeatedWarnings(const std::string& logName,
                            std::chrono::milliseconds period = std::chrono::seconds(1));
  ~RepeatedWarnings();
  RepeatedWarnings(const RepeatedWarnings&) = delete;
  RepeatedWarnings& operator=(const RepeatedWarnings&) = delete;

  void setLogName(const std::string& name);
  /// Logs `message` unless a record of `kind` was logged less than a period
  /// ago; then it is only counted, and the next record of `kind` reads
  /// "<message> (N more like it in the last S s)".
  void warn(const std::string& kind, const std::string& message);

 private:
  struct Kind {
    Clock::time_point logged;
    std::string lastMessage;
    unsigned long heldBack = 0;
  };

  /// REQUIRES: m_mutex held.
  void logHeldBack(const Kind& kind, Clock::time_point now);
  /// Logs each kind's held-back warnings when its period is over, until
  /// destruction. Runs on m_writer.
  void writeHeldBack();

  const std::chrono::milliseconds m_period;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::map<std::string, Kind> m_kinds;
  bool m_stopping = false;
  std::thread m_writer;
  Logger rtclog;
};

}  // namespace detail
}  // namespace RTC

#endif
