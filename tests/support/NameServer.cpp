/*
 * Runs omniNames as a child process on a port chosen once, at construction. start() returns only
 * when the server both reports its root context and accepts a connection. stop() ends the process
 * but leaves the port number and data directory in place, so a later start() uses both again,
 * while restartEmpty() changes the directory only.
 */
#include "support/NameServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <string>

#include "support/WaitFor.h"

namespace testing_support {

namespace {

bool accepting(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the kernel choose a free port; getsockname then puts the chosen one into addr, in
  // network byte order.
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(addr.sin_port);
}

NameServer::NameServer(bool start) : m_port(freePort()), m_data(std::make_unique<TempDir>()) {
  if (start) this->start();
}

NameServer::~NameServer() { stop(); }

void NameServer::start() {
  const std::string port = std::to_string(m_port);
  m_process = std::make_unique<ChildProcess>(
      std::vector<std::string>{"omniNames", "-start", port, "-always", "-datadir", m_data->path(),
                               "-ORBendPoint", "giop:tcp:127.0.0.1:" + port});
  // omniNames listens before it has made its root context, and answers
  // OBJECT_NOT_EXIST until then; it reports that context once it serves it.
  const auto serving = [this] {
    return m_process->errors().find("Root context is") != std::string::npos && accepting(m_port);
  };
  // The wait also ends when the process does, so that a failed start need not use up the 30 s;
  // serving() is asked again to tell the two outcomes apart.
  const bool started =
      waitFor([&] { return serving() || !m_process->running(); }, std::chrono::seconds(30)) &&
      serving();
  if (!started) throw std::runtime_error("omniNames did not start: " + m_process->errors());
}

void NameServer::stop() {
  if (!m_process) return;
  m_process->signal(SIGTERM);
  // A negative result means SIGTERM did not end it within 5 s. The reset below destroys the
  // ChildProcess, which reaps the process.
  if (m_process->wait(std::chrono::seconds(5)) < 0) m_process->signal(SIGKILL);
  m_process.reset();
}

void NameServer::restartEmpty() {
  stop();
  // Replaced only after stop(), so the running server never loses its directory.
  m_data = std::make_unique<TempDir>();
  start();
}

std::string NameServer::address() const { return "127.0.0.1:" + std::to_string(m_port); }

}  // namespace testing_support
