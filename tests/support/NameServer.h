// A real omniNames on 127.0.0.1 with a free port and a temporary data
// directory, started by a test and stopped by process id.
#ifndef TESTS_SUPPORT_NAMESERVER_H
#define TESTS_SUPPORT_NAMESERVER_H

#include <memory>
#include <string>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace testing_support {

class NameServer {
 public:
  /// Starts at once unless `start` is false (then port() is reserved).
  explicit NameServer(bool start = true);
  ~NameServer();

  /// Starts omniNames and waits until it serves its root context; throws
  /// std::runtime_error when it does not within 30 s.
  void start();
  void stop();
  /// Stops it and starts it again on the same port with an empty store, as
  /// a name server that lost its data.
  void restartEmpty();
  int port() const { return m_port; }
  /// "127.0.0.1:PORT", the form corba.nameservers takes.
  std::string address() const;

 private:
  int m_port;
  std::unique_ptr<TempDir> m_data;
  std::unique_ptr<ChildProcess> m_process;
};

/// A TCP port on 127.0.0.1 that nothing listens on right now.
int freePort();

}  // namespace testing_support

#endif
