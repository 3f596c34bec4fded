// A program whose ORB cannot start ends with one line on standard error that
// names the cause and the setting, and exit status 1: the real QuelvoxComp
// against a port that is taken, options omniORB refuses, addresses that are
// not this host's.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

using namespace testing_support;

namespace {

// A TCP port of the loopback address (127.0.0.1, or ::1 for AF_INET6) held
// listening by the test.
class TakenPort {
 public:
  explicit TakenPort(int family = AF_INET) {
    m_fd = ::socket(family, SOCK_STREAM, 0);
    sockaddr_in6 address{};  // large enough for either, the port at the same place
    socklen_t length = sizeof address;
    if (family == AF_INET6) {
      address.sin6_family = AF_INET6;
      address.sin6_addr = in6addr_loopback;
    } else {
      sockaddr_in& v4 = reinterpret_cast<sockaddr_in&>(address);
      v4.sin_family = AF_INET;
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof v4;
    }
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_fd, 1) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot hold a port";
    }
    m_port = std::to_string(ntohs(address.sin6_port));
  }
  ~TakenPort() {
    if (m_fd >= 0) ::close(m_fd);
  }
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;

  const std::string& port() const { return m_port; }

 private:
  int m_fd = -1;
  std::string m_port;
};

}  // namespace

TEST(OrbStartFailure, OneLineNamingCauseAndSettingThenStatusOne) {
  TakenPort taken;
  const std::string port = taken.port();
  TakenPort taken6(AF_INET6);
  const std::string port6 = taken6.port();
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> environment;
    std::string line;
  } cases[] = {
      {"endpoint in use",
       {"-o", "corba.endpoints:127.0.0.1:" + port},
       {},
       "cannot listen on 127.0.0.1:" + port + ": address in use (corba.endpoints)"},
      {"IPv6 endpoint in use",
       {"-o", "corba.endpoints:[::1]:" + port6},
       {},
       "cannot listen on [::1]:" + port6 + ": address in use (corba.endpoints)"},
      {"second of two endpoints in use",
       {"-o", "corba.endpoints:127.0.0.1:, 127.0.0.1:" + port},
       {},
       "cannot listen on 127.0.0.1:" + port + ": address in use (corba.endpoints)"},
      {"corba.endpoint in use",
       {"-o", "corba.endpoint:127.0.0.1:" + port},
       {},
       "cannot listen on 127.0.0.1:" + port + ": address in use (corba.endpoint)"},
      {"-p in use",
       {"-p", port},
       {},
       "cannot listen on port " + port + " of every interface: address in use (corba.endpoints)"},
      {"endpoint in use given in corba.args",
       {"-o", "corba.args:-ORBendPoint giop:tcp:127.0.0.1:" + port},
       {},
       "cannot listen on 127.0.0.1:" + port + ": address in use (corba.args)"},
      {"address of no interface here",
       {"-o", "corba.endpoints:198.51.100.7:"},
       {},
       "cannot listen on 198.51.100.7: no interface of this host has that address "
       "(corba.endpoints)"},
      {"unknown host",
       {"-o", "corba.endpoints:no-such-host.invalid:"},
       {},
       "cannot listen on no-such-host.invalid: unknown host (corba.endpoints)"},
      {"socket in a missing folder",
       {"-o", "corba.endpoints:giop:unix:/nonexistent-quelvox/socket"},
       {},
       "cannot listen on giop:unix:/nonexistent-quelvox/socket: No such file or directory "
       "(corba.endpoints)"},
      {"unknown option",
       {"-o", "corba.args:-ORBbogus 1"},
       {},
       "unknown ORB option -ORBbogus (corba.args)"},
      {"message limit below the ORB's least",
       {"-o", "corba.args:-ORBgiopMaxMsgSize 1"},
       {},
       "bad value 1 for ORB option giopMaxMsgSize: Invalid value, expect n >= 8192 (corba.args)"},
      {"option without its value",
       {"-o", "corba.args:-ORBtraceLevel 1 -ORBgiopMaxMsgSize"},
       {},
       "ORB option -ORBgiopMaxMsgSize needs a value (corba.args)"},
      {"bad value from omniORB's environment",
       {},
       {"ORBgiopMaxMsgSize=1"},
       "bad value 1 for ORB option giopMaxMsgSize: Invalid value, expect n >= 8192 "
       "(omniORB configuration)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> argv{std::string(QUELVOX_BIN_DIR) + "/QuelvoxComp", "-o",
                                  "naming.enable:NO", "-o",
                                  "logger.file_name:" + dir.file("rtc.log")};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    ChildProcess::Options options;
    options.workingDirectory = dir.path();
    options.environment = c.environment;
    options.environment.push_back("SDL_AUDIODRIVER=dummy");
    ChildProcess program(argv, options);
    EXPECT_EQ(program.wait(std::chrono::seconds(30)), 1);
    EXPECT_EQ(program.errors(), "QuelvoxComp: " + c.line + "\n");
    EXPECT_EQ(program.output(), "");
  }
}
