#include "Keyboard.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <mutex>

namespace {

const int kPollIntervalMs = 100;

// The terminal that a wait has switched to key mode, or -1, and the settings
// it had before. The settings are written before the descriptor is published,
// so a signal handler that takes the descriptor finds them complete.
termios g_savedSettings;
std::atomic<int> g_keyModeFd(-1);

const int kRestoringSignals[] = {SIGINT, SIGTERM, SIGABRT};
const std::size_t kRestoringSignalCount = sizeof kRestoringSignals / sizeof kRestoringSignals[0];
struct sigaction g_previousActions[kRestoringSignalCount];

// Async-signal-safe; the first caller after a switch does the restoring.
void restoreTerminal() {
  const int fd = g_keyModeFd.exchange(-1);
  if (fd >= 0) tcsetattr(fd, TCSANOW, &g_savedSettings);
}

// Puts the terminal back, then lets the signal do what it did before.
void restoreAndForward(int signo, siginfo_t* info, void* context) {
  restoreTerminal();
  for (std::size_t i = 0; i < kRestoringSignalCount; ++i) {
    if (kRestoringSignals[i] != signo) continue;
    const struct sigaction& previous = g_previousActions[i];
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
      previous.sa_sigaction(signo, info, context);
    } else if (previous.sa_handler == SIG_DFL) {
      // Delivered with the default action once this handler returns.
      signal(signo, SIG_DFL);
      raise(signo);
    } else if (previous.sa_handler != SIG_IGN) {
      previous.sa_handler(signo);
    }
  }
}

// Installed at the first wait on a terminal, after the framework has set up
// its own handlers, which are then chained.
void installRestoreHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(restoreTerminal);
    for (std::size_t i = 0; i < kRestoringSignalCount; ++i) {
      struct sigaction action = {};
      action.sa_sigaction = restoreAndForward;
      action.sa_flags = SA_SIGINFO | SA_RESTART;
      sigemptyset(&action.sa_mask);
      sigaction(kRestoringSignals[i], &action, &g_previousActions[i]);
    }
  });
}

// Echo and line editing off for the life of the object, when `fd` is a
// terminal. TCSANOW keeps what has been typed ahead.
class KeyMode {
 public:
  explicit KeyMode(int fd) {
    termios settings;
    if (tcgetattr(fd, &settings) != 0) return;
    installRestoreHandlers();
    g_savedSettings = settings;
    g_keyModeFd.store(fd);
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &settings);
  }
  ~KeyMode() { restoreTerminal(); }
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;
};

}  // namespace

Keyboard::Keyboard(int fd) : m_fd(fd) {}

Keyboard::Result Keyboard::readKey(unsigned char& code, const std::function<bool()>& keepWaiting) {
  if (m_inputEnded) return Result::EndOfInput;
  KeyMode keyMode(m_fd);
  const Result result = waitForByte(code, keepWaiting);
  if (result == Result::EndOfInput) m_inputEnded = true;
  return result;
}

Keyboard::Result Keyboard::waitForByte(unsigned char& code,
                                       const std::function<bool()>& keepWaiting) {
  for (;;) {
    if (!keepWaiting()) return Result::Stopped;
    pollfd input = {m_fd, POLLIN, 0};
    const int ready = poll(&input, 1, kPollIntervalMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    if (ready < 0 || (input.revents & POLLNVAL) != 0) return Result::EndOfInput;
    const ssize_t count = read(m_fd, &code, 1);
    if (count == 1) return Result::Key;
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // End of file, or a failed read (EIO once a terminal has hung up).
    return Result::EndOfInput;
  }
}
