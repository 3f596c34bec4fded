// Both programs end to end: QuelvoxTestComp and QuelvoxComp as processes
// under a real omniNames, connected and activated with rtcctl, keys typed on
// the sender's pseudo-terminal, a packet made by quelvox-pack, and SDL
// playing to its disk driver. Ctrl-C (SIGINT) ends both cleanly. The sender
// alone: deactivation and exit complete whatever it is doing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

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
  // QuelvoxTestComp in dir, its input a pseudo-terminal; started by the
  // command `runner` when one is given.
  std::unique_ptr<ChildProcess> startSender(const std::vector<std::string>& runner = {}) {
    ChildProcess::Options options;
    options.workingDirectory = dir.path();
    options.input = ChildProcess::Input::Terminal;
    std::vector<std::string> argv = runner;
    argv.insert(argv.end(), {program("QuelvoxTestComp"), "-f", dir.file("rtc.conf")});
    return std::unique_ptr<ChildProcess>(new ChildProcess(argv, options));
  }
  // Activates the registered sender and waits until it waits for a key, its
  // terminal in key mode; with `pausing`, a key is then sent first, so that
  // it pauses.
  void activate(ChildProcess& sender, bool pausing) {
    ASSERT_TRUE(registered("QuelvoxTest0")) << sender.errors();
    rtcctl({"activate", path("QuelvoxTest0")});
    ASSERT_TRUE(sender.waitForOutput("HIT ANY KEY\n", 15s)) << sender.output();
    ASSERT_TRUE(waitFor([&] { return inKeyMode(sender.terminal()); }));
    if (pausing) {
      sender.write("k");
      ASSERT_TRUE(sender.waitForOutput("send data\n", 15s)) << sender.output();
    }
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
  const termios before = settingsOf(sender->terminal());
  ASSERT_NO_FATAL_FAILURE(activate(*sender, transition.pausing));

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

// Signals and signal keys that end the sender while it waits for a key or
// pauses after a send: the terminal's settings come back in every case; the
// framework shuts down in order on SIGINT and SIGTERM.
struct Ending {
  const char* name;
  bool pausing;       // a key typed and sent first
  int signo;          // sent by the test, or 0
  const char* typed;  // typed on the sender's terminal, or nullptr
  int status;         // the sender's exit status, or 128 + the signal number
};

class SenderEnding : public SenderToPlayer, public ::testing::WithParamInterface<Ending> {};

TEST_P(SenderEnding, RestoresTheTerminal) {
  const Ending& ending = GetParam();
  // No core file from SIGQUIT.
  rlimit previousCore;
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &previousCore), 0);
  const rlimit noCore = {0, previousCore.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
  dir.write("sendtext.xml", "text");
  std::unique_ptr<ChildProcess> sender = startSender();
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &previousCore), 0);
  const termios before = settingsOf(sender->terminal());
  ASSERT_NO_FATAL_FAILURE(activate(*sender, ending.pausing));

  if (ending.signo != 0) sender->signal(ending.signo);
  if (ending.typed != nullptr) sender->write(ending.typed);
  EXPECT_EQ(sender->wait(10s), ending.status) << sender->errors();
  EXPECT_TRUE(sameSettings(before, settingsOf(sender->terminal())));
  EXPECT_EQ(sender->output(), std::string("QuelvoxTest Start\nHIT ANY KEY\n") +
                                  (ending.pausing ? "send data\n" : "") +
                                  (ending.status == 0 ? "QuelvoxTest Stop\n" : ""));
}

INSTANTIATE_TEST_SUITE_P(
    WhileWaitingOrPausing, SenderEnding,
    ::testing::Values(Ending{"CtrlBackslashWhileWaiting", false, 0, "\x1c", 128 + SIGQUIT},
                      Ending{"SIGQUITWhilePausing", true, SIGQUIT, nullptr, 128 + SIGQUIT},
                      Ending{"SIGHUPWhileWaiting", false, SIGHUP, nullptr, 128 + SIGHUP},
                      Ending{"SIGHUPWhilePausing", true, SIGHUP, nullptr, 128 + SIGHUP},
                      Ending{"SIGTERMWhileWaiting", false, SIGTERM, nullptr, 0},
                      Ending{"CtrlCWhilePausing", true, 0, "\x03", 0}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// Under a job-control shell: Ctrl-Z stops the sender with the terminal as it
// was, "fg" brings key mode back, and the sender goes on where it was.
TEST_F(SenderToPlayer, CtrlZRestoresTheTerminalWhileStoppedAndFgBringsKeyModeBack) {
  dir.write("sendtext.xml", "text");
  std::unique_ptr<ChildProcess> job =
      startSender({std::string(TEST_PROGRAM_DIR) + "/foreground_job"});
  const termios before = settingsOf(job->terminal());
  ASSERT_NO_FATAL_FAILURE(activate(*job, false));

  job->write("\x1a");  // Ctrl-Z
  ASSERT_TRUE(job->waitForOutput("stopped\n", 10s)) << job->output();
  EXPECT_TRUE(sameSettings(before, settingsOf(job->terminal())));

  job->signal(SIGUSR1);  // fg
  ASSERT_TRUE(job->waitForOutput("continued\n", 10s)) << job->output();
  ASSERT_TRUE(waitFor([&] { return inKeyMode(job->terminal()); })) << "key mode not back";
  job->write("k");
  ASSERT_TRUE(job->waitForOutput("send data\n", 10s)) << job->output();

  job->write("\x03");  // Ctrl-C
  EXPECT_EQ(job->wait(10s), 0) << job->errors();
  EXPECT_EQ(job->output(),
            "QuelvoxTest Start\nHIT ANY KEY\nstopped\ncontinued\nsend data\nQuelvoxTest Stop\n");
  EXPECT_TRUE(sameSettings(before, settingsOf(job->terminal())));
}

}  // namespace
