// Both programs end to end: QuelvoxTestComp and QuelvoxComp as processes
// under a real omniNames, connected and activated with rtcctl, keys typed on
// the sender's pseudo-terminal, a packet made by quelvox-pack, and SDL
// playing to its disk driver. Ctrl-C (SIGINT) ends both cleanly. The sender
// alone: deactivation and exit complete whatever it is doing.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "player/WaveImages.h"
#include "sender/TerminalSettings.h"
#include "support/ChildProcess.h"
#include "support/NameServer.h"
#include "support/SampleComponents.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace {

using namespace std::chrono_literals;
using sender_testing::inKeyMode;
using sender_testing::sameSettings;
using sender_testing::settingsOf;
using testing_support::ChildProcess;
using testing_support::CommandResult;
using testing_support::NameServer;
using testing_support::readFile;
using testing_support::runRtcctl;
using testing_support::TempDir;
using testing_support::waitFor;

std::string program(const std::string& name) { return std::string(QUELVOX_BIN_DIR) + "/" + name; }

class SenderToPlayer : public ::testing::Test {
 protected:
  // rtcctl activate waits for the context's thread to run the transition,
  // which a busy machine may not do within the default 0.5 s.
  SenderToPlayer() { writeConfig("10"); }

  // dir/rtc.conf with `transitionTimeout` seconds.
  void writeConfig(const std::string& transitionTimeout) {
    dir.write("rtc.conf", "corba.nameservers: " + names.address() +
                              "\n"
                              "corba.endpoints: 127.0.0.1:\n"
                              "exec_cxt.periodic.rate: 100\n"
                              "exec_cxt.transition_timeout: " +
                              transitionTimeout +
                              "\n"
                              "logger.file_name: " +
                              dir.file("rtc%p.log") + "\n");
  }
  // QuelvoxTestComp in dir, its input a pseudo-terminal.
  std::unique_ptr<ChildProcess> startSender() {
    ChildProcess::Options options;
    options.workingDirectory = dir.path();
    options.input = ChildProcess::Input::Terminal;
    return std::unique_ptr<ChildProcess>(
        new ChildProcess({program("QuelvoxTestComp"), "-f", dir.file("rtc.conf")}, options));
  }
  std::string logOf(const ChildProcess& process) const {
    return readFile(dir.file("rtc" + std::to_string(process.pid()) + ".log"));
  }

  std::string path(const std::string& instance) const {
    return "/" + names.address() + "/" + testing_support::hostContext() + "/" + instance + ".rtc";
  }
  bool registered(const std::string& instance) const {
    return waitFor(
        [&] {
          return runRtcctl({"ls", path(instance)}).output == instance + ".rtc\n";
        },
        15s);
  }
  void rtcctl(const std::vector<std::string>& args) {
    const CommandResult result = runRtcctl(args);
    EXPECT_EQ(result.status, 0) << result.errors;
  }
  // Makes dir/sendtext.xml from `wave` with quelvox-pack.
  void pack(const std::string& wave, const std::vector<std::string>& annotations) {
    std::vector<std::string> argv = {program("quelvox-pack"), "-o", dir.file("sendtext.xml")};
    argv.insert(argv.end(), annotations.begin(), annotations.end());
    argv.push_back(dir.write("sentence.wav", wave));
    ChildProcess packer(argv);
    ASSERT_EQ(packer.wait(30s), 0);
  }

  NameServer names;
  TempDir dir;
};

TEST_F(SenderToPlayer, KeysOnTheSendersTerminalArePlayedAndCtrlCEndsBoth) {
  const int rate = 11025;
  const std::string samples = test_waves::rampSamples(rate / 2, 1);
  ASSERT_NO_FATAL_FAILURE(
      pack(test_waves::waveImage(samples, rate, 1),
           {"--lab", "0.0 0.5 a\n0.5 1.0 b", "--mor", "word/noun", "--mk", ""}));

  ChildProcess::Options playerOptions;
  playerOptions.workingDirectory = dir.path();
  playerOptions.environment = {"SDL_AUDIODRIVER=disk",
                               "SDL_DISKAUDIOFILE=" + dir.file("device.raw")};
  ChildProcess player({program("QuelvoxComp"), "-f", dir.file("rtc.conf")}, playerOptions);
  std::unique_ptr<ChildProcess> senderProcess = startSender();
  ChildProcess& sender = *senderProcess;
  ASSERT_TRUE(registered("Quelvox0")) << player.errors();
  ASSERT_TRUE(registered("QuelvoxTest0")) << sender.errors();

  rtcctl({"connect", path("QuelvoxTest0") + ":outSpeakData", path("Quelvox0") + ":inSpeakData"});
  rtcctl({"activate", path("Quelvox0")});
  rtcctl({"activate", path("QuelvoxTest0")});
  ASSERT_TRUE(sender.waitForOutput("HIT ANY KEY\n", 15s)) << sender.output();
  ASSERT_TRUE(waitFor([&] { return inKeyMode(sender.terminal()); }));

  // Two keys at once: the second waits in the terminal through the pause.
  const auto typed = std::chrono::steady_clock::now();
  sender.write("ab");
  ASSERT_TRUE(player.waitForOutput("Done!\n", 30s, 2)) << player.output() << player.errors();
  ASSERT_TRUE(player.waitForOutput("<mk>\n", 10s, 2)) << player.output();
  const std::string speech =
      "Speak\nDone!\nmor!\n<mor>word/noun\nlab!\n<lab>0.0 0.5 a\n0.5 1.0 b\n"
      "mk!\n<mk>\n";
  EXPECT_EQ(player.output(), "Quelvox Start\n" + speech + speech);
  ASSERT_TRUE(sender.waitForOutput("HIT ANY KEY\n", 15s, 3));
  EXPECT_GE(std::chrono::steady_clock::now() - typed, 3000ms) << "no pause between the sends";
  EXPECT_EQ(sender.output(),
            "QuelvoxTest Start\nHIT ANY KEY\nsend data\nHIT ANY KEY\nsend data\n"
            "HIT ANY KEY\n");

  // What reached the sound device: the WAVE file's samples, then at most
  // the silence that fills the device's last buffer.
  const std::string played = test_waves::fromFirstSound(readFile(dir.file("device.raw")));
  ASSERT_GE(played.size(), samples.size());
  EXPECT_TRUE(played.compare(0, samples.size(), samples) == 0);
  EXPECT_EQ(played.find_first_not_of('\0', samples.size()), std::string::npos);

  // Ctrl-C on the sender's terminal while it waits for a key: both end in
  // order, at once.
  ASSERT_TRUE(waitFor([&] { return inKeyMode(sender.terminal()); }));
  sender.write("\x03");
  player.signal(SIGINT);
  EXPECT_EQ(sender.wait(10s), 0) << sender.errors();
  EXPECT_EQ(player.wait(10s), 0) << player.errors();
  EXPECT_FALSE(sender.running());
  EXPECT_FALSE(player.running());
  EXPECT_FALSE(inKeyMode(sender.terminal())) << "terminal settings not restored";
  EXPECT_EQ(sender.output().substr(sender.output().rfind("HIT ANY KEY\n")),
            "HIT ANY KEY\nQuelvoxTest Stop\n");
  EXPECT_EQ(sender.errors(), "");
  EXPECT_EQ(player.errors(), "");
  // Both unbound their names on the way out.
  EXPECT_EQ(runRtcctl({"ls", "/" + names.address() + "/" + testing_support::hostContext()}).output,
            "");
}

// Deactivation and exit while the sender waits for a key or pauses after a
// send: within a transition timeout shorter than the pause.
struct Transition {
  const char* name;
  bool pausing;         // a key typed and sent first
  const char* command;  // rtcctl command
};

class SenderTransition : public SenderToPlayer, public ::testing::WithParamInterface<Transition> {};

TEST_P(SenderTransition, CompletesAtOnceAndRestoresTheTerminal) {
  const Transition& transition = GetParam();
  writeConfig("2");
  dir.write("sendtext.xml", "text");
  std::unique_ptr<ChildProcess> sender = startSender();
  ASSERT_TRUE(registered("QuelvoxTest0")) << sender->errors();
  const termios before = settingsOf(sender->terminal());

  rtcctl({"activate", path("QuelvoxTest0")});
  ASSERT_TRUE(sender->waitForOutput("HIT ANY KEY\n", 15s)) << sender->output();
  ASSERT_TRUE(waitFor([&] { return inKeyMode(sender->terminal()); }));
  if (transition.pausing) {
    sender->write("k");
    ASSERT_TRUE(sender->waitForOutput("send data\n", 15s)) << sender->output();
  }

  rtcctl({transition.command, path("QuelvoxTest0")});
  EXPECT_TRUE(sender->waitForOutput("QuelvoxTest Stop\n", 10s));
  if (std::string(transition.command) == "exit") {
    EXPECT_EQ(sender->wait(10s), 0) << sender->errors();
  } else {
    EXPECT_NE(runRtcctl({"cat", path("QuelvoxTest0")}).output.find("Inactive"), std::string::npos);
  }
  EXPECT_EQ(sender->output(), std::string("QuelvoxTest Start\nHIT ANY KEY\n") +
                                  (transition.pausing ? "send data\n" : "") + "QuelvoxTest Stop\n");
  EXPECT_TRUE(sameSettings(before, settingsOf(sender->terminal())));
  EXPECT_EQ(logOf(*sender).find("ERROR"), std::string::npos) << logOf(*sender);
  EXPECT_EQ(sender->errors(), "");
}

INSTANTIATE_TEST_SUITE_P(
    WhileWaitingOrPausing, SenderTransition,
    ::testing::Values(Transition{"DeactivateWhileWaiting", false, "deactivate"},
                      Transition{"DeactivateWhilePausing", true, "deactivate"},
                      Transition{"ExitWhileWaiting", false, "exit"},
                      Transition{"ExitWhilePausing", true, "exit"}),
    [](const ::testing::TestParamInfo<Transition>& info) { return std::string(info.param.name); });

}  // namespace
