// Keyboard over real pseudo-terminals and pipes.
#include "Keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "sender/TerminalSettings.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace {

using namespace std::chrono_literals;
using sender_testing::inKeyMode;
using sender_testing::sameSettings;
using sender_testing::settingsOf;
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

// The next answer of takeKey other than NoKey, or NoKey after a timeout.
Keyboard::Result nextKey(Keyboard& keyboard, unsigned char& code) {
  Keyboard::Result result = Keyboard::Result::NoKey;
  waitFor([&] { return (result = keyboard.takeKey(code)) != Keyboard::Result::NoKey; }, 5s);
  return result;
}

TEST(Keyboard, KeyModeTakesEveryByteAsAKeyWithoutEchoUntilLeft) {
  PseudoTerminal terminal;
  const termios before = settingsOf(terminal.slave);
  Keyboard keyboard(terminal.slave);
  keyboard.enterKeyMode();
  ASSERT_TRUE(inKeyMode(terminal.slave));
  EXPECT_TRUE(settingsOf(terminal.slave).c_lflag & ISIG) << "Ctrl-C must still raise SIGINT";

  // Line editing, literal-next, discard, reprint and flow-control keys.
  const std::string keys = "x\x7f\x15\x17\x04\x16\x0f\x12\x13\x11";
  terminal.type(keys);
  for (const char expected : keys) {
    unsigned char code = 0;
    ASSERT_EQ(nextKey(keyboard, code), Keyboard::Result::Key) << "key lost";
    EXPECT_EQ(code, static_cast<unsigned char>(expected));
  }
  unsigned char code = 0;
  EXPECT_EQ(keyboard.takeKey(code), Keyboard::Result::NoKey);

  keyboard.leaveKeyMode();
  EXPECT_TRUE(sameSettings(before, settingsOf(terminal.slave)));
  // Echo is back on: "m" comes back, and nothing of the keys before it.
  terminal.type("m");
  EXPECT_EQ(outputUpTo(terminal.master, 'm'), "m");
}

TEST(Keyboard, KeysTypedBeforeKeyModeAreTakenOneEach) {
  PseudoTerminal terminal;
  Keyboard keyboard(terminal.slave);
  // Typed while the terminal is still in line mode, with no line end.
  terminal.type("ab");
  outputUpTo(terminal.master, 'b');

  keyboard.enterKeyMode();
  for (const char expected : {'a', 'b'}) {
    unsigned char code = 0;
    ASSERT_EQ(nextKey(keyboard, code), Keyboard::Result::Key) << "the key typed ahead was lost";
    EXPECT_EQ(code, expected);
  }
}

TEST(Keyboard, PipeIsReadByteByByteUntilItsEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Keyboard keyboard(fds[0]);
  keyboard.enterKeyMode();  // no terminal: nothing to switch

  unsigned char code = 7;
  EXPECT_EQ(keyboard.takeKey(code), Keyboard::Result::NoKey);
  ASSERT_EQ(write(fds[1], "\0q", 2), 2);
  ASSERT_EQ(keyboard.takeKey(code), Keyboard::Result::Key);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(keyboard.takeKey(code), Keyboard::Result::Key);
  EXPECT_EQ(code, 'q');
  EXPECT_FALSE(keyboard.inputEnded());

  close(fds[1]);
  EXPECT_EQ(keyboard.takeKey(code), Keyboard::Result::EndOfInput);
  EXPECT_TRUE(keyboard.inputEnded());
  close(fds[0]);
  // Later calls answer at once, without touching the descriptor.
  EXPECT_EQ(keyboard.takeKey(code), Keyboard::Result::EndOfInput);
}

TEST(Keyboard, TerminalThatHangsUpEndsTheInputAndKeyMode) {
  PseudoTerminal terminal;
  Keyboard keyboard(terminal.slave);
  keyboard.enterKeyMode();
  ASSERT_TRUE(inKeyMode(terminal.slave));
  terminal.hangUp();
  unsigned char code = 0;
  EXPECT_EQ(nextKey(keyboard, code), Keyboard::Result::EndOfInput);
  keyboard.enterKeyMode();  // refused: no key can come any more
  EXPECT_FALSE(inKeyMode(terminal.slave));
}

// A process that ends while it waits leaves the terminal as it found it.
struct Ending {
  const char* name;
  int signo;             // sent by the test, or 0
  const char* typed;     // typed on the terminal by the test, or nullptr
  const char* argument;  // makes the program end itself on SIGUSR2, or nullptr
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
  if (ending.typed != nullptr) child.write(ending.typed);
  EXPECT_EQ(child.wait(10s), ending.status);
  EXPECT_TRUE(sameSettings(expected, settingsOf(child.terminal())));
  EXPECT_EQ(child.output(), "waiting\n");
}

INSTANTIATE_TEST_SUITE_P(
    Endings, KeyboardEnding,
    ::testing::Values(Ending{"SIGINT", SIGINT, nullptr, nullptr, 128 + SIGINT},
                      Ending{"CtrlC", 0, "\x03", nullptr, 128 + SIGINT},
                      Ending{"SIGTERM", SIGTERM, nullptr, nullptr, 128 + SIGTERM},
                      Ending{"SIGQUIT", SIGQUIT, nullptr, nullptr, 128 + SIGQUIT},
                      Ending{"CtrlBackslash", 0, "\x1c", nullptr, 128 + SIGQUIT},
                      Ending{"SIGHUP", SIGHUP, nullptr, nullptr, 128 + SIGHUP},
                      Ending{"abort", SIGUSR2, nullptr, "--abort", 128 + SIGABRT},
                      Ending{"exit", SIGUSR2, nullptr, "--exit", 3}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// Under a job-control shell: Ctrl-Z stops the job, "fg" continues it.
TEST(KeyboardJob, CtrlZRestoresTheTerminalWhileStoppedAndContinuingBringsKeyModeBack) {
  PseudoTerminal fresh;
  const termios expected = settingsOf(fresh.slave);
  ChildProcess::Options options;
  options.input = ChildProcess::Input::Terminal;
  ChildProcess job({std::string(TEST_PROGRAM_DIR) + "/foreground_job",
                    std::string(TEST_PROGRAM_DIR) + "/keyboard_wait"},
                   options);
  ASSERT_TRUE(job.waitForOutput("waiting", 10s));
  ASSERT_TRUE(waitFor([&] { return inKeyMode(job.terminal()); }));

  job.write("\x1a");  // Ctrl-Z
  ASSERT_TRUE(job.waitForOutput("stopped\n", 10s)) << job.output();
  EXPECT_TRUE(sameSettings(expected, settingsOf(job.terminal())));

  job.signal(SIGUSR1);  // fg
  ASSERT_TRUE(job.waitForOutput("continued\n", 10s)) << job.output();
  ASSERT_TRUE(waitFor([&] { return inKeyMode(job.terminal()); })) << "key mode not back";

  job.write("k");
  EXPECT_EQ(job.wait(10s), 0);
  EXPECT_EQ(job.output(), "waiting\nstopped\ncontinued\nkey 107\n");
  EXPECT_TRUE(sameSettings(expected, settingsOf(job.terminal())));
}

}  // namespace
