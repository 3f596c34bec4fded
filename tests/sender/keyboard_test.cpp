// Keyboard over real pseudo-terminals and pipes.
#include "Keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::waitFor;

struct PseudoTerminal {
  PseudoTerminal() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty";
  }
  ~PseudoTerminal() {
    close(master);
    close(slave);
  }
  void type(const std::string& keys) const {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void hangUp() {
    close(master);
    master = -1;
  }
  int master = -1;
  int slave = -1;
};

termios settingsOf(int fd) {
  termios settings = {};
  EXPECT_EQ(tcgetattr(fd, &settings), 0);
  return settings;
}

::testing::AssertionResult sameSettings(const termios& expected, const termios& actual) {
  if (expected.c_iflag == actual.c_iflag && expected.c_oflag == actual.c_oflag &&
      expected.c_cflag == actual.c_cflag && expected.c_lflag == actual.c_lflag &&
      std::memcmp(expected.c_cc, actual.c_cc, sizeof expected.c_cc) == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "terminal settings differ: c_lflag " << std::oct << expected.c_lflag << " expected, "
         << actual.c_lflag << " found";
}

bool inKeyMode(int fd) {
  termios settings;
  return tcgetattr(fd, &settings) == 0 && (settings.c_lflag & (ECHO | ICANON)) == 0;
}

// What the terminal writes back to its master side, up to and with `marker`.
std::string outputUpTo(int master, char marker) {
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (seen.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 50) == 1) {
      char buffer[64];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
    }
  }
  return seen;
}

struct Wait {
  Keyboard::Result result;
  unsigned char code;
};

std::future<Wait> startWait(
    Keyboard& keyboard, std::function<bool()> keepWaiting = [] { return true; }) {
  return std::async(std::launch::async, [&keyboard, keepWaiting] {
    Wait wait = {Keyboard::Result::Stopped, 0};
    wait.result = keyboard.readKey(wait.code, keepWaiting);
    return wait;
  });
}

TEST(Keyboard, TerminalWaitHasNoEchoAndRestoresTheSettingsAfterwards) {
  PseudoTerminal terminal;
  const termios before = settingsOf(terminal.slave);
  Keyboard keyboard(terminal.slave);

  auto wait = startWait(keyboard);
  ASSERT_TRUE(waitFor([&] { return inKeyMode(terminal.slave); }));
  terminal.type("x");
  ASSERT_EQ(wait.wait_for(5s), std::future_status::ready);
  const Wait got = wait.get();
  EXPECT_EQ(got.result, Keyboard::Result::Key);
  EXPECT_EQ(got.code, 'x');
  EXPECT_TRUE(sameSettings(before, settingsOf(terminal.slave)));

  // Echo is back on: "m" comes back, and nothing of the "x" before it.
  terminal.type("m");
  EXPECT_EQ(outputUpTo(terminal.master, 'm'), "m");
}

TEST(Keyboard, KeysTypedBetweenWaitsEndLaterWaitsOneEach) {
  PseudoTerminal terminal;
  Keyboard keyboard(terminal.slave);
  // Typed while the terminal is still in line mode, with no line end.
  terminal.type("ab");
  outputUpTo(terminal.master, 'b');

  for (const char expected : {'a', 'b'}) {
    auto wait = startWait(keyboard);
    if (wait.wait_for(5s) != std::future_status::ready) terminal.hangUp();
    const Wait got = wait.get();
    ASSERT_EQ(got.result, Keyboard::Result::Key) << "the key typed ahead was lost";
    EXPECT_EQ(got.code, expected);
  }
}

TEST(Keyboard, WaitEndsWhenAskedToStopAndRestoresTheTerminal) {
  PseudoTerminal terminal;
  const termios before = settingsOf(terminal.slave);
  Keyboard keyboard(terminal.slave);
  std::atomic<bool> running(true);

  auto wait = startWait(keyboard, [&] { return running.load(); });
  ASSERT_TRUE(waitFor([&] { return inKeyMode(terminal.slave); }));
  running = false;
  ASSERT_EQ(wait.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(wait.get().result, Keyboard::Result::Stopped);
  EXPECT_TRUE(sameSettings(before, settingsOf(terminal.slave)));
  EXPECT_FALSE(keyboard.inputEnded());
}

TEST(Keyboard, PipeIsReadByteByByteUntilItsEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Keyboard keyboard(fds[0]);
  ASSERT_EQ(write(fds[1], "\0q", 2), 2);

  unsigned char code = 7;
  ASSERT_EQ(keyboard.readKey(code, [] { return true; }), Keyboard::Result::Key);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(keyboard.readKey(code, [] { return true; }), Keyboard::Result::Key);
  EXPECT_EQ(code, 'q');

  close(fds[1]);
  EXPECT_EQ(keyboard.readKey(code, [] { return true; }), Keyboard::Result::EndOfInput);
  EXPECT_TRUE(keyboard.inputEnded());
  // Later waits answer at once, without asking whether to go on.
  EXPECT_EQ(keyboard.readKey(code, [] { return false; }), Keyboard::Result::EndOfInput);
  close(fds[0]);
}

TEST(Keyboard, TerminalThatHangsUpEndsTheInput) {
  PseudoTerminal terminal;
  Keyboard keyboard(terminal.slave);
  auto wait = startWait(keyboard);
  ASSERT_TRUE(waitFor([&] { return inKeyMode(terminal.slave); }));
  terminal.hangUp();
  ASSERT_EQ(wait.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(wait.get().result, Keyboard::Result::EndOfInput);
}

// A process that ends while it waits leaves the terminal as it found it.
struct Ending {
  const char* name;
  int signo;             // sent by the test, or 0
  const char* argument;  // makes the program end itself, or nullptr
  int status;            // ChildProcess::wait() result
};

class KeyboardEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(KeyboardEnding, RestoresTheTerminal) {
  const Ending& ending = GetParam();
  PseudoTerminal fresh;  // a new terminal's settings, as the child's starts
  const termios expected = settingsOf(fresh.slave);

  testing_support::TempDir workDir;  // where a core file would go
  std::vector<std::string> argv = {std::string(TEST_PROGRAM_DIR) + "/keyboard_wait"};
  if (ending.argument != nullptr) argv.push_back(ending.argument);
  ChildProcess::Options options;
  options.input = ChildProcess::Input::Terminal;
  options.workingDirectory = workDir.path();
  ChildProcess child(argv, options);

  ASSERT_TRUE(child.waitForOutput("waiting", 10s));
  ASSERT_TRUE(waitFor([&] { return inKeyMode(child.terminal()) || !child.running(); }));
  if (ending.signo != 0) child.signal(ending.signo);
  EXPECT_EQ(child.wait(10s), ending.status);
  EXPECT_TRUE(sameSettings(expected, settingsOf(child.terminal())));
  EXPECT_EQ(child.output(), "waiting\n");
}

INSTANTIATE_TEST_SUITE_P(Endings, KeyboardEnding,
                         ::testing::Values(Ending{"SIGINT", SIGINT, nullptr, 128 + SIGINT},
                                           Ending{"SIGTERM", SIGTERM, nullptr, 128 + SIGTERM},
                                           Ending{"abort", 0, "--abort", 128 + SIGABRT},
                                           Ending{"exit", 0, "--exit", 3}),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
