// QuelvoxTest in-process: a real manager (no naming), the component made by
// its factory, a probe component whose InPort is connected to
// "outSpeakData", and keys fed to standard input through a pipe or a
// pseudo-terminal. onExecute is called directly by the test.
// The data type's stubs come before the port templates that use them.
// clang-format off
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>
// clang-format on

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "QuelvoxTest.h"
#include "support/PortLink.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace {

using namespace std::chrono_literals;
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

/// Registers `Component` with `manager` under the type name `type`.
template <class Component>
void registerType(RTC::Manager* manager, const char* type) {
  const char* profile[] = {"implementation_id", type,       "type_name", type,
                           "version",           "1.0.0",    "kind",      "DataFlowComponent",
                           "activity_type",     "SPORADIC", "language",  "C++",
                           "lang_type",         "compile",  ""};
  coil::Properties properties(profile);
  manager->registerFactory(
      properties, [](RTC::Manager* m) -> RTC::RTObject_impl* { return new Component(m); },
      [](RTC::RTObject_impl* component) { delete component; });
}

// One manager for the whole program: no name server, loopback only, no log.
class ManagerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::vector<std::string> args = {"quelvox_test_test", "-o", "naming.enable:NO",          "-o",
                                     "logger.enable:NO",  "-o", "corba.endpoints:127.0.0.1:"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    manager = RTC::Manager::init(static_cast<int>(args.size()), argv.data());
    manager->activateManager();
    manager->runManager(true);
    registerType<QuelvoxTest>(manager, "QuelvoxTest");
    registerType<SpeechProbe>(manager, "SpeechProbe");
  }
  void TearDown() override { manager->shutdown(); }
  static RTC::Manager* manager;
};
RTC::Manager* ManagerEnvironment::manager = nullptr;
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new ManagerEnvironment);

// What `body` writes to std::cout on the calling thread.
std::string consoleOf(const std::function<void()>& body) {
  std::ostringstream console;
  std::streambuf* const previous = std::cout.rdbuf(console.rdbuf());
  body();
  std::cout.rdbuf(previous);
  return console.str();
}

RTC::PortService_var portNamed(RTC::RTObject_impl* component, const std::string& port) {
  const std::string wanted = std::string(component->getInstanceName()) + "." + port;
  RTC::PortServiceList_var ports = component->getObjRef()->get_ports();
  for (CORBA::ULong i = 0; i < ports->length(); ++i) {
    RTC::PortProfile_var profile = ports[i]->get_port_profile();
    if (wanted == static_cast<const char*>(profile->name))
      return RTC::PortService::_duplicate(ports[i].in());
  }
  ADD_FAILURE() << "no port " << wanted;
  return RTC::PortService::_nil();
}

// Makes descriptor `fd` the process's standard input for the object's life.
class StandardInput {
 public:
  explicit StandardInput(int fd) : m_saved(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
  ~StandardInput() {
    dup2(m_saved, STDIN_FILENO);
    close(m_saved);
  }

 private:
  int m_saved;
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
      testing_support::connectPorts(portNamed(sender, "outSpeakData"),
                                    portNamed(probe, "inSpeakData"));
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

  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(write(keys[1], c.keys.data(), c.keys.size()), static_cast<ssize_t>(c.keys.size()));
  close(keys[1]);
  StandardInput input(keys[0]);
  close(keys[0]);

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
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(write(keys[1], "k", 1), 1);
  StandardInput input(keys[0]);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rig.execute(1), kCycle);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3000ms);
  close(keys[0]);
  close(keys[1]);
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

bool inKeyMode(int fd) {
  termios settings;
  return tcgetattr(fd, &settings) == 0 && (settings.c_lflag & (ECHO | ICANON)) == 0;
}

// Runs onExecute on a thread of its own, printing into `console`.
std::future<void> executeAsync(QuelvoxTest* sender, std::ostringstream& console) {
  return std::async(std::launch::async, [sender, &console] {
    std::streambuf* const previous = std::cout.rdbuf(console.rdbuf());
    sender->onExecute(0);
    std::cout.rdbuf(previous);
  });
}

TEST(QuelvoxTest, KeyTypedDuringThePauseEndsTheNextWaitAtOnce) {
  const std::string text = "<snd>QUJD</snd>";
  SenderRig rig(&text);
  ASSERT_NE(rig.sender, nullptr);
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  StandardInput input(slave);

  std::ostringstream console;
  auto first = executeAsync(rig.sender, console);
  ASSERT_TRUE(waitFor([&] { return inKeyMode(slave); }));
  ASSERT_EQ(write(master, "a", 1), 1);
  ASSERT_EQ(rig.received(1).size(), 1u);
  // Sent, so the pause is on: the terminal is back in line mode.
  ASSERT_TRUE(waitFor([&] { return !inKeyMode(slave); }));
  ASSERT_EQ(write(master, "b", 1), 1);
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);

  auto second = executeAsync(rig.sender, console);
  if (second.wait_for(5s) != std::future_status::ready) {
    ADD_FAILURE() << "the key typed during the pause was lost";
    close(master);  // ends the wait
    master = -1;
  }
  second.wait();
  EXPECT_EQ(console.str(), kCycle + kCycle);
  EXPECT_EQ(rig.received(2), (std::vector<std::string>{text, text}));
  close(slave);
  if (master >= 0) close(master);
}

TEST(QuelvoxTest, StoppingTheContextEndsTheWaitWithoutSending) {
  const std::string text = "text";
  SenderRig rig(&text);
  ASSERT_NE(rig.sender, nullptr);
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  StandardInput input(slave);
  RTC::ExecutionContext_var context = rig.sender->getExecutionContext(0);

  std::ostringstream console;
  auto waiting = executeAsync(rig.sender, console);
  ASSERT_TRUE(waitFor([&] { return inKeyMode(slave); }));
  ASSERT_EQ(context->stop(), RTC::RTC_OK);
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(console.str(), kPrompt);
  EXPECT_FALSE(inKeyMode(slave));

  // A key typed now is not taken by a stopping component.
  ASSERT_EQ(write(master, "k", 1), 1);
  EXPECT_EQ(consoleOf([&] { rig.sender->onExecute(0); }), kPrompt);
  EXPECT_TRUE(rig.received(0).empty());
  close(slave);
  close(master);
}

TEST(QuelvoxTest, StoppingTheContextEndsThePause) {
  const std::string text = "text";
  SenderRig rig(&text);
  ASSERT_NE(rig.sender, nullptr);
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  StandardInput input(keys[0]);
  RTC::ExecutionContext_var context = rig.sender->getExecutionContext(0);

  ASSERT_EQ(write(keys[1], "k", 1), 1);
  std::ostringstream console;
  auto pausing = executeAsync(rig.sender, console);
  ASSERT_EQ(rig.received(1).size(), 1u);
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_EQ(context->stop(), RTC::RTC_OK);
  ASSERT_EQ(pausing.wait_for(10s), std::future_status::ready);
  // Well before the 3000 ms are over, even on a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2500ms);
  EXPECT_EQ(console.str(), kCycle);
  close(keys[0]);
  close(keys[1]);
}

}  // namespace
