// QuelvoxTest in-process: a real manager (no naming), the component made by
// its factory, a probe component whose InPort is connected to
// "outSpeakData", and keys fed to standard input through a pipe or a
// pseudo-terminal. onExecute is called directly by the test.
// The data type's stubs come before the port templates that use them.
// clang-format off
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/InPort.h>
// clang-format on

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuelvoxTest.h"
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

// One manager for the whole program: no name server, loopback only, no log.
class ManagerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    manager = testing_support::startLocalManager("quelvox_test_test");
    registerComponentType<QuelvoxTest>(*manager, componentProfile("QuelvoxTest"));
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
  /// True when the terminal is set for single keys: no echo, no line editing.
  bool inKeyMode() const {
    termios settings;
    return tcgetattr(m_reader, &settings) == 0 && (settings.c_lflag & (ECHO | ICANON)) == 0;
  }

 private:
  int m_reader = -1;
  int m_writer = -1;
  int m_savedInput = -1;
};

// The sender made in a directory holding `sendtext` (none when null), with
// a probe connected to its port unless `connected` is false.
class SenderRig {
 public:
  explicit SenderRig(const std::string* sendtext, bool connected = true) {
    if (sendtext != nullptr) m_dir.write("sendtext.xml", *sendtext);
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

  /// Calls onExecute `times` times on this thread; returns what it printed.
  std::string execute(int times) {
    return consoleOf([&] {
      for (int i = 0; i < times; ++i) EXPECT_EQ(sender->onExecute(0), RTC::RTC_OK);
    });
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
  bool hasFile;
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
  return {
      // No file: the message once; every send carries the empty string; after
      // the end of input no prompt, no send.
      {"MissingFile",
       false,
       "",
       "ab",
       4,
       "senddata.xml read error.\n",
       {"", ""},
       kCycle + kCycle + kPrompt},
      {"EmptyFile", true, "", "a", 2, "", {""}, kCycle + kPrompt},
      {"LinesLongerThanOnePiece", true, longLine, "a", 2, "", {longLine}, kCycle + kPrompt},
      {"NoFinalLineBreak",
       true,
       "line one\nline two",
       "a",
       2,
       "",
       {"line one\nline two"},
       kCycle + kPrompt},
      {"CrLfBecomesLineFeed",
       true,
       "a\r\nb\r\n\r\nc\rd\r",
       "a",
       2,
       "",
       {"a\nb\n\nc\rd\r"},
       kCycle + kPrompt},
      {"CrLfAcrossTwoPieces",
       true,
       std::string(1022, 'x') + "\r\ntail",
       "a",
       2,
       "",
       {std::string(1022, 'x') + "\ntail"},
       kCycle + kPrompt},
      // Keys typed ahead each end one wait; every send carries one copy.
      {"SuccessiveSendsCarryTheSameText",
       true,
       packet,
       "ab",
       3,
       "",
       {packet, packet},
       kCycle + kCycle + kPrompt},
      // Code 0 is the first half of a two-code key: one send for the pair.
      {"ZeroCodeThenAnotherIsOneKey",
       true,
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
  SenderRig rig(c.hasFile ? &c.sendtext : nullptr);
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

TEST(QuelvoxTest, UnconnectedPortStillPrintsSendDataAndPauses) {
  const std::string text = "text";
  SenderRig rig(&text, false);
  ASSERT_NE(rig.sender, nullptr);
  KeyInput input(KeyInput::Kind::Pipe);
  ASSERT_TRUE(input.type("k"));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rig.execute(1), kCycle);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3000ms);
}

TEST(QuelvoxTest, ActivationLines) {
  const std::string text = "text";
  SenderRig rig(&text);
  ASSERT_NE(rig.sender, nullptr);
  EXPECT_EQ(consoleOf([&] { EXPECT_EQ(rig.sender->onActivated(0), RTC::RTC_OK); }),
            "QuelvoxTest Start\n");
  EXPECT_EQ(consoleOf([&] { EXPECT_EQ(rig.sender->onDeactivated(0), RTC::RTC_OK); }),
            "QuelvoxTest Stop\n");
  EXPECT_EQ(consoleOf([&] { EXPECT_EQ(rig.sender->onFinalize(), RTC::RTC_OK); }), "");
}

// Runs onExecute on a thread of its own; the future holds what it printed.
std::future<std::string> executeAsync(QuelvoxTest* sender) {
  return std::async(std::launch::async,
                    [sender] { return consoleOf([sender] { sender->onExecute(0); }); });
}

TEST(QuelvoxTest, KeyTypedDuringThePauseEndsTheNextWaitAtOnce) {
  const std::string text = "<snd>QUJD</snd>";
  SenderRig rig(&text);
  ASSERT_NE(rig.sender, nullptr);
  KeyInput input(KeyInput::Kind::Terminal);

  auto first = executeAsync(rig.sender);
  ASSERT_TRUE(waitFor([&] { return input.inKeyMode(); }));
  ASSERT_TRUE(input.type("a"));
  ASSERT_EQ(rig.received(1).size(), 1u);
  // Sent, so the pause is on: the terminal is back in line mode.
  ASSERT_TRUE(waitFor([&] { return !input.inKeyMode(); }));
  ASSERT_TRUE(input.type("b"));
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);

  auto second = executeAsync(rig.sender);
  if (second.wait_for(5s) != std::future_status::ready) {
    ADD_FAILURE() << "the key typed during the pause was lost";
    input.endInput();  // ends the wait
  }
  EXPECT_EQ(first.get() + second.get(), kCycle + kCycle);
  EXPECT_EQ(rig.received(2), (std::vector<std::string>{text, text}));
}

// A connected sender of "text" whose execution context the test stops.
class StoppingTheContext : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(rig.sender, nullptr);
    context = rig.sender->getExecutionContext(0);
  }

  const std::string text = "text";
  SenderRig rig{&text};
  RTC::ExecutionContext_var context;
};

TEST_F(StoppingTheContext, EndsTheWaitWithoutSending) {
  KeyInput input(KeyInput::Kind::Terminal);

  auto waiting = executeAsync(rig.sender);
  ASSERT_TRUE(waitFor([&] { return input.inKeyMode(); }));
  ASSERT_EQ(context->stop(), RTC::RTC_OK);
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), kPrompt);
  EXPECT_FALSE(input.inKeyMode());

  // A key typed now is not taken by a stopping component.
  ASSERT_TRUE(input.type("k"));
  EXPECT_EQ(consoleOf([&] { rig.sender->onExecute(0); }), kPrompt);
  EXPECT_TRUE(rig.received(0).empty());
}

TEST_F(StoppingTheContext, EndsThePause) {
  KeyInput input(KeyInput::Kind::Pipe);

  ASSERT_TRUE(input.type("k"));
  auto pausing = executeAsync(rig.sender);
  ASSERT_EQ(rig.received(1).size(), 1u);
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_EQ(context->stop(), RTC::RTC_OK);
  ASSERT_EQ(pausing.wait_for(10s), std::future_status::ready);
  // Well before the 3000 ms are over, even on a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2500ms);
  EXPECT_EQ(pausing.get(), kCycle);
}

}  // namespace
