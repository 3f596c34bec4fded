#include "Keyboard.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <mutex>

namespace {

// The terminal in key mode and whether its key settings are applied now:
// -1 when none, else fd * 2 + 1 while applied and fd * 2 while suspended
// (stopped, or in the background). The settings it had before are written
// before the state is published, so a signal handler that finds the state
// finds them complete. Everything below is async-signal-safe.
termios g_savedSettings;
std::atomic<int> g_state(-1);

int terminalOf(int state) { return state / 2; }
bool applied(int state) { return (state & 1) != 0; }

void restoreSettings(int fd) { tcsetattr(fd, TCSANOW, &g_savedSettings); }

// Every byte a key: no echo, no line editing, no flow-control or literal-next
// keys. ISIG stays, so Ctrl-C, Ctrl-\ and Ctrl-Z still raise their signals.
// TCSANOW keeps what has been typed ahead.
void applyKeySettings(int fd) {
  termios settings = g_savedSettings;
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &settings);
}

// Ends key mode; the first caller puts the settings back.
void leave() {
  const int state = g_state.exchange(-1);
  if (state >= 0 && applied(state)) restoreSettings(terminalOf(state));
}

// Puts the settings back for as long as the process is stopped.
void suspend() {
  int state = g_state.load();
  if (state >= 0 && applied(state) && g_state.compare_exchange_strong(state, state - 1))
    restoreSettings(terminalOf(state));
}

// Applies the key settings again, unless the terminal is the process's
// controlling one and the process is in the background, where changing them
// would stop it; it comes back with SIGCONT.
void resume() {
  int state = g_state.load();
  if (state < 0 || applied(state)) return;
  const int fd = terminalOf(state);
  const pid_t foreground = tcgetpgrp(fd);  // fails for another terminal
  if (foreground >= 0 && foreground != getpgrp()) return;
  applyKeySettings(fd);
  int expected = state;
  if (g_state.compare_exchange_strong(expected, state + 1)) return;
  // Left meanwhile (unless another resume got there first): undo.
  if (expected != state + 1) restoreSettings(fd);
}

// Signals that end the process and signals that stop or continue it.
const int kHandledSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGABRT, SIGTSTP, SIGCONT};
const std::size_t kHandledSignalCount = sizeof kHandledSignals / sizeof kHandledSignals[0];
struct sigaction g_previousActions[kHandledSignalCount];
struct sigaction g_ownAction;

// Stops the process as SIGTSTP does by default; returns once it continues.
// Without a shell to continue it (an orphaned process group) the kernel
// drops the signal and this returns at once.
void stopProcess() {
  struct sigaction defaultAction = {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(SIGTSTP, &defaultAction, nullptr);
  sigset_t stopOnly;
  sigemptyset(&stopOnly);
  sigaddset(&stopOnly, SIGTSTP);
  sigset_t previousMask;
  pthread_sigmask(SIG_UNBLOCK, &stopOnly, &previousMask);
  raise(SIGTSTP);
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  sigaction(SIGTSTP, &g_ownAction, nullptr);
}

void takeDefaultAction(int signo) {
  if (signo == SIGCONT) return;  // continuing was all of it
  if (signo == SIGTSTP) {
    stopProcess();
    return;
  }
  // Delivered with the default action once this handler returns.
  signal(signo, SIG_DFL);
  raise(signo);
}

// Lets the signal do what it did before this handler came.
void forward(int signo, siginfo_t* info, void* context) {
  for (std::size_t i = 0; i < kHandledSignalCount; ++i) {
    if (kHandledSignals[i] != signo) continue;
    const struct sigaction& previous = g_previousActions[i];
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
      previous.sa_sigaction(signo, info, context);
    } else if (previous.sa_handler == SIG_DFL) {
      takeDefaultAction(signo);
    } else if (previous.sa_handler != SIG_IGN) {
      previous.sa_handler(signo);
    }
  }
}

void handleSignal(int signo, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  if (signo == SIGTSTP) {
    suspend();
    forward(signo, info, context);
    resume();
  } else if (signo == SIGCONT) {
    resume();
    forward(signo, info, context);
  } else {
    leave();
    forward(signo, info, context);
  }
  errno = savedErrno;
}

// Installed when key mode is first entered, after the framework has set up
// its own handlers, which are then chained. A signal that was ignored stays
// ignored.
void installHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(leave);
    g_ownAction.sa_sigaction = handleSignal;
    g_ownAction.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&g_ownAction.sa_mask);
    for (const int signo : kHandledSignals) sigaddset(&g_ownAction.sa_mask, signo);
    // Settings put back from the background must not stop the process.
    sigaddset(&g_ownAction.sa_mask, SIGTTOU);
    for (std::size_t i = 0; i < kHandledSignalCount; ++i) {
      struct sigaction& previous = g_previousActions[i];
      sigaction(kHandledSignals[i], nullptr, &previous);
      if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) continue;
      sigaction(kHandledSignals[i], &g_ownAction, &previous);
    }
  });
}

}  // namespace

Keyboard::Keyboard(int fd) : m_fd(fd) {}

Keyboard::~Keyboard() { leaveKeyMode(); }

void Keyboard::enterKeyMode() {
  if (m_inKeyMode || m_inputEnded) return;
  termios settings;
  if (tcgetattr(m_fd, &settings) != 0) return;  // not a terminal
  installHandlers();
  g_savedSettings = settings;
  g_state.store(m_fd * 2);
  m_inKeyMode = true;
  resume();
}

void Keyboard::leaveKeyMode() {
  if (!m_inKeyMode) return;
  m_inKeyMode = false;
  leave();
}

Keyboard::Result Keyboard::takeKey(unsigned char& code) {
  if (m_inputEnded) return Result::EndOfInput;
  pollfd input = {m_fd, POLLIN, 0};
  const int ready = poll(&input, 1, 0);
  if (ready == 0 || (ready < 0 && errno == EINTR)) return Result::NoKey;
  if (ready > 0 && (input.revents & POLLNVAL) == 0) {
    const ssize_t count = read(m_fd, &code, 1);
    if (count == 1) return Result::Key;
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return Result::NoKey;
  }
  // End of file, or a failed read (EIO once a terminal has hung up).
  m_inputEnded = true;
  leaveKeyMode();
  return Result::EndOfInput;
}
