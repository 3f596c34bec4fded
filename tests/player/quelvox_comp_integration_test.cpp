// QuelvoxComp as a process under a real omniNames: a speech source in the
// test process, bound in the same name server, is connected to
// "inSpeakData" and the player activated with rtcctl; SDL plays to its disk
// driver. The printed lines, the samples written and Ctrl-C are checked.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Base64Codec.h"
#include "PlayerTesting.h"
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

TEST(QuelvoxComp, SpeaksPacketsFromAConnectedSourceAndStopsOnCtrlC) {
  TempDir dir;
  ChildProcess::Options options;
  options.environment = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir.file("device.raw")};
  // rtcctl activate waits for the context's thread to run the transition,
  // which a busy machine may not do within the default 0.5 s.
  ChildProcess player(
      {std::string(QUELVOX_BIN_DIR) + "/QuelvoxComp", "-o",
       "corba.nameservers:" + NamingEnvironment::nameServer->address(), "-o",
       "corba.endpoints:127.0.0.1:", "-o", "logger.file_name:" + dir.file("quelvox.log"), "-o",
       "exec_cxt.transition_timeout:10"},
      options);
  ASSERT_TRUE(registered("Quelvox0")) << player.output() << player.errors();
  auto* source =
      dynamic_cast<SpeechSource*>(NamingEnvironment::manager->createComponent("SpeechSource"));
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(registered("SpeechSource0"));

  const testing_support::CommandResult connected = runRtcctl(
      {"connect", pathOf("SpeechSource0") + ":outSpeakData", pathOf("Quelvox0") + ":inSpeakData"});
  ASSERT_EQ(connected.status, 0) << connected.errors;
  const testing_support::CommandResult activated = runRtcctl({"activate", pathOf("Quelvox0")});
  ASSERT_EQ(activated.status, 0) << activated.errors;
  ASSERT_TRUE(player.waitForOutput("Quelvox Start\n", 10s)) << player.output();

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

}  // namespace
