#include "manager/ShutdownSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace RTC {
namespace detail {

namespace {

// The pipe's write end, read by the handler; -1 while no instance exists.
std::atomic<int> g_writeEnd{-1};

// Written into the pipe to stop the watcher; no signal has number 0.
constexpr unsigned char kStop = 0;

extern "C" void onShutdownSignal(int signo) {
  int savedErrno = errno;
  int fd = g_writeEnd.load();
  if (fd >= 0) {
    unsigned char byte = static_cast<unsigned char>(signo);
    ssize_t written = ::write(fd, &byte, 1);
    (void)written;  // a full pipe already holds a pending request
  }
  errno = savedErrno;
}

}  // namespace

ShutdownSignals::ShutdownSignals(std::function<void(int)> onSignal)
    : m_onSignal(std::move(onSignal)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "signal pipe");
  }
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  m_readEnd = fds[0];
  g_writeEnd = fds[1];

  struct sigaction action {};
  action.sa_handler = onShutdownSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &m_previousInt);
  ::sigaction(SIGTERM, &action, &m_previousTerm);
  m_watcher = std::thread([this] { watch(); });
}

ShutdownSignals::~ShutdownSignals() {
  ::sigaction(SIGINT, &m_previousInt, nullptr);
  ::sigaction(SIGTERM, &m_previousTerm, nullptr);
  int fd = g_writeEnd.exchange(-1);
  unsigned char stop = kStop;
  // Blocking, so the stop byte is not lost behind a full pipe.
  ::fcntl(fd, F_SETFL, 0);
  ssize_t written = ::write(fd, &stop, 1);
  (void)written;
  if (m_watcher.joinable()) m_watcher.join();
  ::close(fd);
  ::close(m_readEnd);
}

void ShutdownSignals::watch() {
  for (;;) {
    unsigned char byte = 0;
    ssize_t got = ::read(m_readEnd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || byte == kStop) return;
    m_onSignal(byte);
  }
}

}  // namespace detail
}  // namespace RTC
