// QuelvoxTest in-process: a real manager (no naming), the component made by
// its factory with a clock the test sets, a probe component whose InPort is
// connected to "outSpeakData", and keys fed to standard input through a pipe
// or a pseudo-terminal. The callbacks are called directly by the test.
// The data type's stubs come before the port templates that use them.
// clang-format off
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/InPort.h>
// clang-format on

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuelvoxTest.h"
#include "sender/TerminalSettings.h"
#include "support/ComponentPorts.h"
#include "support/ComponentTypes.h"
#include "support/ConsoleCapture.h"
#include "support/InProcessManager.h"
#include "support/PortLink.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace {

using namespace std::chrono_literals;
using testing_support::componentProfile;
using testing_support::consoleOf;
using testing_support::portNamed;
using testing_support::registerComponentType;
using testing_support::TempDir;
using testing_support::waitFor;

// Receives what the sender sends.
class SpeechProbe : public RTC::DataFlowComponentBase {
 public:
  explicit SpeechProbe(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager), m_inPort("inSpeakData", m_sample) {}
  RTC::ReturnCode_t onInitialize() override {
    addInPort("inSpeakData", m_inPort);
    return RTC::RTC_OK;
  }
  /// Moves the samples that have arrived into received().
  void collect() {
    while (m_inPort.isNew()) {
      m_inPort.read();
      m_received.push_back(static_cast<const char*>(m_sample.data));
    }
  }
  const std::vector<std::string>& received() const { return m_received; }

 private:
  RTC::TimedString m_sample;
  RTC::InPort<RTC::TimedString> m_inPort;
  std::vector<std::string> m_received;
};

// The time every sender of this program tells; only the test moves it.
std::atomic<std::int64_t> g_nowNs(0);

void advanceClock(std::chrono::milliseconds by) {
  g_nowNs += std::chrono::duration_cast<std::chrono::nanoseconds>(by).count();
}

class ClockedSender : public QuelvoxTest {
 public:
  explicit ClockedSender(RTC::Manager* manager)
      : QuelvoxTest(manager, [] {
          return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(g_nowNs.load()));
        }) {}
};

// One manager for the whole program: no name server, loopback only, no log.
class ManagerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    manager = testing_support::startLocalManager("quelvox_test_test");
    registerComponentType<ClockedSender>(*manager, componentProfile("QuelvoxTest"));
    registerComponentType<SpeechProbe>(*manager, componentProfile("SpeechProbe"));
  }
  void TearDown() override { manager->shutdown(); }
  static RTC::Manager* manager;
};
RTC::Manager* ManagerEnvironment::manager = nullptr;
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new ManagerEnvironment);

// Keys for the sender: a pipe or a pseudo-terminal whose reading side is the
// process's standard input for the object's life.
class KeyInput {
 public:
  enum class Kind { Pipe, Terminal };

  explicit KeyInput(Kind kind) {
    int ends[2];
    const bool opened = kind == Kind::Pipe
                            ? pipe(ends) == 0
                            : openpty(&ends[1], &ends[0], nullptr, nullptr, nullptr) == 0;
    if (!opened) throw std::runtime_error("no key input");
    m_reader = ends[0];
    m_writer = ends[1];
    m_savedInput = dup(STDIN_FILENO);
    dup2(m_reader, STDIN_FILENO);
  }
  ~KeyInput() {
    dup2(m_savedInput, STDIN_FILENO);
    close(m_savedInput);
    close(m_reader);
    endInput();
  }
  KeyInput(const KeyInput&) = delete;
  KeyInput& operator=(const KeyInput&) = delete;

  /// Writes `keys` to the writing side; true when all of them went.
  bool type(const std::string& keys) {
    return write(m_writer, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }
  /// Closes the writing side: end of input on a pipe, a hang-up on a terminal.
  void endInput() {
    if (m_writer >= 0) close(m_writer);
    m_writer = -1;
  }
  bool inKeyMode() const { return sender_testing::inKeyMode(m_reader); }
  termios settings() const { return sender_testing::settingsOf(m_reader); }
  /// The number of bytes typed and not yet read.
  int pending() const {
    int count = -1;
    return ioctl(m_reader, FIONREAD, &count) == 0 ? count : -1;
  }
  /// What the terminal has written back (echoed) so far.
  std::string echoed() {
    std::string seen;
    pollfd output = {m_writer, POLLIN, 0};
    char buffer[64];
    while (poll(&output, 1, 0) == 1) {
      const ssize_t count = read(m_writer, buffer, sizeof buffer);
      if (count <= 0) break;
      seen.append(buffer, static_cast<std::size_t>(count));
    }
    return seen;
  }

 private:
  int m_reader = -1;
  int m_writer = -1;
  int m_savedInput = -1;
};

// What "sendtext.xml" is in the sender's directory.
enum class TextFile { None, Regular, Directory };

// The sender made in a directory holding "sendtext.xml" of `kind`, with
// a probe connected to its port unless `connected` is false.
class SenderRig {
 public:
  explicit SenderRig(TextFile kind, const std::string& sendtext = "", bool connected = true) {
    if (kind == TextFile::Regular) m_dir.write("sendtext.xml", sendtext);
    if (kind == TextFile::Directory) {
      EXPECT_EQ(mkdir(m_dir.file("sendtext.xml").c_str(), 0700), 0);
    }
    char cwd[4096];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(chdir(m_dir.path().c_str()), 0);
    RTC::Manager* manager = ManagerEnvironment::manager;
    initOutput = consoleOf(
        [&] { sender = dynamic_cast<QuelvoxTest*>(manager->createComponent("QuelvoxTest")); });
    EXPECT_EQ(chdir(cwd), 0);
    probe = dynamic_cast<SpeechProbe*>(manager->createComponent("SpeechProbe"));
    if (sender == nullptr || probe == nullptr) {
      ADD_FAILURE() << "components not created";
      return;
    }
    if (connected) {
      testing_support::connectPorts(portNamed(sender->getObjRef(), "outSpeakData"),
                                    portNamed(probe->getObjRef(), "inSpeakData"));
    }
  }

  /// Calls onExecute `times` times on this thread, each 3000 ms after the
  /// one before; returns what it printed.
  std::string execute(int times) {
    return consoleOf([&] {
      for (int i = 0; i < times; ++i) {
        advanceClock(std::chrono::milliseconds(3000));
        EXPECT_EQ(sender->onExecute(0), RTC::RTC_OK);
      }
    });
  }

  /// Calls onExecute once, with the clock as it stands.
  std::string executeNow() {
    return consoleOf([&] { EXPECT_EQ(sender->onExecute(0), RTC::RTC_OK); });
  }

  /// Calls onExecute, with the clock as it stands, until it has printed
  /// `expected` (a terminal passes keys on with a delay) or a timeout.
  std::string executeUntil(const std::string& expected) {
    std::string printed;
    waitFor(
        [&] {
          printed += executeNow();
          return printed.size() >= expected.size();
        },
        5s);
    return printed;
  }

  /// The samples received once `count` have arrived (or after a timeout).
  std::vector<std::string> received(std::size_t count) {
    waitFor(
        [&] {
          probe->collect();
          return probe->received().size() >= count;
        },
        5s);
    return probe->received();
  }

  QuelvoxTest* sender = nullptr;
  SpeechProbe* probe = nullptr;
  std::string initOutput;

 private:
  TempDir m_dir;
};

const std::string kPrompt = "HIT ANY KEY\n";
const std::string kCycle = kPrompt + "send data\n";

struct SendCase {
  std::string name;
  TextFile file;
  std::string sendtext;  // the file's bytes
  std::string keys;      // fed to standard input, then end of input
  int executes;          // onExecute calls
  std::string initOutput;
  std::vector<std::string> sent;  // the data of each sample, in order
  std::string executeOutput;
};

std::vector<SendCase> sendCases() {
  const std::string longLine = std::string(1500, 'x') + "\n" + std::string(2100, 'y') + "\nz";
  const std::string packet = "<snd>UklGRg==</snd>\n<mor>abc</mor>\n";
  const std::string readError = "senddata.xml read error.\n";
  return {
      // No file: the message once; every send carries the empty string; after
      // the end of input no prompt, no send.
      {"MissingFile", TextFile::None, "", "ab", 4, readError, {"", ""}, kCycle + kCycle + kPrompt},
      // Opens, but reading fails at once: as if it were missing.
      {"DirectoryIsUnreadable",
       TextFile::Directory,
       "",
       "ab",
       4,
       readError,
       {"", ""},
       kCycle + kCycle + kPrompt},
      {"EmptyFile", TextFile::Regular, "", "a", 2, "", {""}, kCycle + kPrompt},
      {"LinesLongerThanOnePiece",
       TextFile::Regular,
       longLine,
       "a",
       2,
       "",
       {longLine},
       kCycle + kPrompt},
      {"NoFinalLineBreak",
       TextFile::Regular,
       "line one\nline two",
       "a",
       2,
       "",
       {"line one\nline two"},
       kCycle + kPrompt},
      {"CrLfBecomesLineFeed",
       TextFile::Regular,
       "a\r\nb\r\n\r\nc\rd\r",
       "a",
       2,
       "",
       {"a\nb\n\nc\rd\r"},
       kCycle + kPrompt},
      {"CrLfAcrossTwoPieces",
       TextFile::Regular,
       std::string(1022, 'x') + "\r\ntail",
       "a",
       2,
       "",
       {std::string(1022, 'x') + "\ntail"},
       kCycle + kPrompt},
      // Keys typed ahead each end one wait; every send carries one copy.
      {"SuccessiveSendsCarryTheSameText",
       TextFile::Regular,
       packet,
       "ab",
       3,
       "",
       {packet, packet},
       kCycle + kCycle + kPrompt},
      // Code 0 is the first half of a two-code key: one send for the pair.
      {"ZeroCodeThenAnotherIsOneKey",
       TextFile::Regular,
       packet,
       std::string("\0a", 2),
       2,
       "",
       {packet},
       kCycle + kPrompt},
  };
}

class QuelvoxTestSends : public ::testing::TestWithParam<SendCase> {};

TEST_P(QuelvoxTestSends, WhatTheFileHolds) {
  const SendCase& c = GetParam();
  SenderRig rig(c.file, c.sendtext);
  ASSERT_NE(rig.sender, nullptr);
  EXPECT_EQ(rig.initOutput, c.initOutput);

  KeyInput input(KeyInput::Kind::Pipe);
  ASSERT_TRUE(input.type(c.keys));
  input.endInput();

  EXPECT_EQ(rig.execute(c.executes), c.executeOutput);
  EXPECT_EQ(rig.received(c.sent.size()), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuelvoxTestSends, ::testing::ValuesIn(sendCases()),
                         [](const ::testing::TestParamInfo<SendCase>& info) {
                           return info.param.name;
                         });

TEST(QuelvoxTest, UnconnectedPortStillPrintsSendData) {
  SenderRig rig(TextFile::Regular, "text", false);
  ASSERT_NE(rig.sender, nullptr);
  KeyInput input(KeyInput::Kind::Pipe);
  ASSERT_TRUE(input.type("k"));
  EXPECT_EQ(rig.execute(1), kCycle);
}

TEST(QuelvoxTest, ActivationLines) {
  SenderRig rig(TextFile::Regular, "text");
  ASSERT_NE(rig.sender, nullptr);
  KeyInput input(KeyInput::Kind::Pipe);
  EXPECT_EQ(consoleOf([&] { EXPECT_EQ(rig.sender->onActivated(0), RTC::RTC_OK); }),
            "QuelvoxTest Start\n");
  EXPECT_EQ(consoleOf([&] { EXPECT_EQ(rig.sender->onDeactivated(0), RTC::RTC_OK); }),
            "QuelvoxTest Stop\n");
  EXPECT_EQ(consoleOf([&] { EXPECT_EQ(rig.sender->onFinalize(), RTC::RTC_OK); }), "");
}

// The console is in key mode from activation to deactivation, so that keys
// typed during the pause after a send are neither echoed nor taken by line
// editing: each one waits and ends one later wait.
TEST(QuelvoxTest, KeysTypedDuringThePauseEachSendOnceWithoutEcho) {
  const std::string text = "<snd>QUJD</snd>";
  SenderRig rig(TextFile::Regular, text);
  ASSERT_NE(rig.sender, nullptr);
  KeyInput input(KeyInput::Kind::Terminal);
  const termios before = input.settings();

  EXPECT_EQ(consoleOf([&] { rig.sender->onActivated(0); }), "QuelvoxTest Start\n");
  EXPECT_TRUE(input.inKeyMode());
  EXPECT_EQ(rig.executeUntil(kPrompt), kPrompt);
  EXPECT_EQ(rig.executeNow(), "") << "one prompt a wait";
  ASSERT_TRUE(input.type("a"));
  EXPECT_EQ(rig.executeUntil("send data\n"), "send data\n");

  // x, DEL (erase), ^U (kill), ^W (word erase), ^D (end of file).
  const std::string keys = "x\x7f\x15\x17\x04";
  ASSERT_TRUE(input.type(keys));
  ASSERT_TRUE(waitFor([&] { return input.pending() == static_cast<int>(keys.size()); }));
  EXPECT_TRUE(input.inKeyMode());
  advanceClock(std::chrono::milliseconds(2999));
  EXPECT_EQ(rig.executeNow(), "") << "a send less than 3000 ms after the previous one";
  EXPECT_EQ(input.pending(), static_cast<int>(keys.size()));
  advanceClock(std::chrono::milliseconds(1));
  EXPECT_EQ(rig.executeNow(), kCycle);
  for (std::size_t i = 1; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rig.executeNow(), "");
    EXPECT_EQ(rig.execute(1), kCycle);
  }
  EXPECT_EQ(rig.execute(3), kPrompt);
  EXPECT_EQ(rig.received(1 + keys.size()), std::vector<std::string>(1 + keys.size(), text));
  EXPECT_EQ(input.echoed(), "");

  EXPECT_EQ(consoleOf([&] { rig.sender->onDeactivated(0); }), "QuelvoxTest Stop\n");
  EXPECT_TRUE(sender_testing::sameSettings(before, input.settings()));
  // A new activation is a new wait, with a prompt of its own.
  consoleOf([&] { rig.sender->onActivated(0); });
  EXPECT_EQ(rig.executeNow(), kPrompt);
  consoleOf([&] { rig.sender->onDeactivated(0); });
  EXPECT_TRUE(sender_testing::sameSettings(before, input.settings()));
}

}  // namespace
