// QuelvoxComp as a process under a real omniNames: a speech source in the
// test process, bound in the same name server, is connected to
// "inSpeakData" and the player activated with rtcctl; SDL plays to its disk
// driver, or to a PulseAudio server of the test's own. The printed lines,
// the samples written and the ways to end the program are checked.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base64Codec.h"
#include "PlayerTesting.h"
#include "SoundDevices.h"
#include "WaveImages.h"
#include "support/ChildProcess.h"
#include "support/ComponentTypes.h"
#include "support/InProcessManager.h"
#include "support/NameServer.h"
#include "support/SampleComponents.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace {

using namespace std::chrono_literals;
using test_player::base64;
using test_player::SpeechSource;
using testing_support::ChildProcess;
using testing_support::NameServer;
using testing_support::readFile;
using testing_support::runRtcctl;
using testing_support::TempDir;
using testing_support::waitFor;

// The name server and this process's manager, bound in it, for the program.
class NamingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    nameServer.reset(new NameServer);
    const std::vector<std::string> args = {"quelvox_comp_integration_test",
                                           "-o",
                                           "corba.nameservers:" + nameServer->address(),
                                           "-o",
                                           "corba.endpoints:127.0.0.1:",
                                           "-o",
                                           "logger.enable:NO"};
    manager = testing_support::startManager(args);
    testing_support::registerComponentType<SpeechSource>(
        *manager, testing_support::componentProfile("SpeechSource"));
  }
  void TearDown() override {
    manager->shutdown();
    nameServer.reset();
  }
  static std::unique_ptr<NameServer> nameServer;
  static RTC::Manager* manager;
};
std::unique_ptr<NameServer> NamingEnvironment::nameServer;
RTC::Manager* NamingEnvironment::manager = nullptr;
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new NamingEnvironment);

std::string pathOf(const std::string& instance) {
  return "/" + NamingEnvironment::nameServer->address() + "/" + testing_support::hostContext() +
         "/" + instance + ".rtc";
}

bool registered(const std::string& instance) {
  return waitFor(
      [&] {
        return runRtcctl({"ls", pathOf(instance)}).output == instance + ".rtc\n";
      },
      15s);
}

// QuelvoxComp started with `environment`, its instance connected to a new
// SpeechSource of this process and activated.
class RunningPlayer {
 public:
  explicit RunningPlayer(const std::vector<std::string>& environment) {
    ChildProcess::Options options;
    options.environment = environment;
    // rtcctl activate waits for the context's thread to run the transition,
    // which a busy machine may not do within the default 0.5 s.
    process.reset(new ChildProcess(
        {std::string(QUELVOX_BIN_DIR) + "/QuelvoxComp", "-o",
         "corba.nameservers:" + NamingEnvironment::nameServer->address(), "-o",
         "corba.endpoints:127.0.0.1:", "-o", "logger.file_name:" + m_dir.file("quelvox.log"), "-o",
         "exec_cxt.transition_timeout:10"},
        options));
  }
  // Empty when the player runs and is connected; otherwise what failed.
  std::string start() {
    if (!registered("Quelvox0")) return "no Quelvox0: " + process->output() + process->errors();
    source =
        dynamic_cast<SpeechSource*>(NamingEnvironment::manager->createComponent("SpeechSource"));
    if (source == nullptr) return "no SpeechSource";
    m_instance = source->getInstanceName();
    if (!registered(m_instance)) return "no " + m_instance;
    const testing_support::CommandResult connected = runRtcctl(
        {"connect", pathOf(m_instance) + ":outSpeakData", pathOf("Quelvox0") + ":inSpeakData"});
    if (connected.status != 0) return connected.errors;
    const testing_support::CommandResult activated = runRtcctl({"activate", pathOf("Quelvox0")});
    if (activated.status != 0) return activated.errors;
    if (!process->waitForOutput("Quelvox Start\n", 10s)) return "not started: " + process->output();
    return "";
  }

  std::unique_ptr<ChildProcess> process;
  SpeechSource* source = nullptr;

 private:
  TempDir m_dir;
  std::string m_instance;
};

TEST(QuelvoxComp, SpeaksPacketsFromAConnectedSourceAndStopsOnCtrlC) {
  TempDir dir;
  RunningPlayer running({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir.file("device.raw")});
  ASSERT_EQ(running.start(), "");
  ChildProcess& player = *running.process;
  SpeechSource* const source = running.source;

  const int rate = 16000;
  const std::string samples = test_waves::rampSamples(rate * 4 / 10, 1);
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(source->send("<speech><snd>" + base64(test_waves::waveImage(samples, rate, 1)) +
                           "</snd>\n<mk></mk><mor>abc\ndef</mor></speech>\n"));
  ASSERT_TRUE(player.waitForOutput("<mk>\n", 20s)) << player.output();
  // Playback lasts the sound's 400 ms at least, however busy the machine.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 400ms);
  ASSERT_TRUE(source->send("no sound element"));
  ASSERT_TRUE(player.waitForOutput("ERROR1\n", 20s)) << player.output();

  EXPECT_EQ(player.output(),
            "Quelvox Start\nSpeak\nDone!\nmor!\n<mor>abc\ndef\nmk!\n<mk>\nERROR1\n");
  const std::string written = test_waves::fromFirstSound(readFile(dir.file("device.raw")));
  ASSERT_GE(written.size(), samples.size());
  EXPECT_TRUE(written.compare(0, samples.size(), samples) == 0);

  player.signal(SIGINT);
  EXPECT_EQ(player.wait(15s), 0) << player.errors();
  EXPECT_EQ(player.errors(), "");
}

// Asked to end during a 30 s sound, the player cuts it, prints "Done!" and
// ends with status 0 at once, not when the sound would have ended.
TEST(QuelvoxComp, EndsDuringALongSound) {
  const struct {
    const char* name;
    std::function<void(ChildProcess&)> end;
  } ways[] = {
      {"SIGINT", [](ChildProcess& player) { player.signal(SIGINT); }},
      {"SIGTERM", [](ChildProcess& player) { player.signal(SIGTERM); }},
      {"rtcctl exit",
       [](ChildProcess&) {
         EXPECT_EQ(runRtcctl({"exit", pathOf("Quelvox0")}).status, 0);
       }},
  };
  test_sound::PulseAudioServer pulse;
  std::string why;
  ASSERT_TRUE(pulse.start(why)) << why;
  const std::string samples = test_waves::rampSamples(test_sound::kRate * 30, 1);
  const std::string packet =
      "<snd>" + base64(test_waves::waveImage(samples, test_sound::kRate, 1)) + "</snd><mk>x</mk>";
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    RunningPlayer running(pulse.environment());
    ASSERT_EQ(running.start(), "");
    ChildProcess& player = *running.process;
    ASSERT_TRUE(running.source->send(packet));
    ASSERT_TRUE(player.waitForOutput("Speak\n", 20s)) << player.output();
    std::this_thread::sleep_for(500ms);

    const auto asked = std::chrono::steady_clock::now();
    way.end(player);
    EXPECT_EQ(player.wait(20s), 0) << player.errors();
    // Stopping takes 200 ms at most; a busy machine may add to that, but a
    // sound played on would add 29 s.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    EXPECT_EQ(player.output().find("Quelvox Start\nSpeak\nDone!\nmk!\n<mk>x\n"), 0u)
        << player.output();
    EXPECT_EQ(player.errors(), "");
  }
}

}  // namespace
