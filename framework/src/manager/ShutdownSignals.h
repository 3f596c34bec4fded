// SIGINT and SIGTERM turned into an orderly shutdown request.
//
// The signal handler only writes the signal number into a pipe (async-signal-
// safe); a watcher thread reads it and calls the handler function there, so
// that function may lock, log and wait as it likes. One instance at a time
// per process.
#ifndef FRAMEWORK_MANAGER_SHUTDOWNSIGNALS_H
#define FRAMEWORK_MANAGER_SHUTDOWNSIGNALS_H

#include <csignal>
#include <functional>
#include <thread>

namespace RTC {
namespace detail {

class ShutdownSignals {
 public:
  /// Installs the handlers; `onSignal(signo)` then runs on the watcher
  /// thread for every SIGINT or SIGTERM. Throws std::system_error when the
  /// pipe cannot be made.
  explicit ShutdownSignals(std::function<void(int)> onSignal);
  /// Restores the previous handlers and stops the watcher.
  ~ShutdownSignals();
  ShutdownSignals(const ShutdownSignals&) = delete;
  ShutdownSignals& operator=(const ShutdownSignals&) = delete;

 private:
  void watch();

  std::function<void(int)> m_onSignal;
  int m_readEnd = -1;
  struct sigaction m_previousInt;
  struct sigaction m_previousTerm;
  std::thread m_watcher;
};

}  // namespace detail
}  // namespace RTC

#endif
