// QuelvoxComp as a process under a real omniNames: a speech source in the
// test process, bound in the same name server, is connected to
// "inSpeakData" and the player activated with rtcctl; SDL plays to its disk
// driver, or to a PulseAudio server of the test's own. The printed lines,
// the samples written and the ways to end the program are checked, and
// what faulty samples and a stalled player do to them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rtm/idl/DataPortSkel.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base64Codec.h"
#include "PlayerTesting.h"
#include "SoundDevices.h"
#include "WaveImages.h"
#include "orb/OrbRuntime.h"
#include "support/ChildProcess.h"
#include "support/ComponentTypes.h"
#include "support/InProcessManager.h"
#include "support/NameServer.h"
#include "support/PortLink.h"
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
                                           "logger.enable:NO",
                                           "-o",
                                           "corba.args:-ORBgiopMaxMsgSize 8388608"};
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

// QuelvoxComp started with `environment` and the -o values `settings`, its
// instance connected to a new SpeechSource of this process and activated.
class RunningPlayer {
 public:
  explicit RunningPlayer(const std::vector<std::string>& environment,
                         const std::vector<std::string>& settings = {}) {
    ChildProcess::Options options;
    options.environment = environment;
    // rtcctl activate waits for the context's thread to run the transition,
    // which a busy machine may not do within the default 0.5 s.
    std::vector<std::string> command = {
        std::string(QUELVOX_BIN_DIR) + "/QuelvoxComp",
        "-o",
        "corba.nameservers:" + NamingEnvironment::nameServer->address(),
        "-o",
        "corba.endpoints:127.0.0.1:",
        "-o",
        "logger.file_name:" + logFile(),
        "-o",
        "exec_cxt.transition_timeout:10"};
    for (const std::string& setting : settings) {
      command.push_back("-o");
      command.push_back(setting);
    }
    process.reset(new ChildProcess(command, options));
  }
  // Empty when the player runs and is connected (with the connector options
  // `properties`, as rtcctl connect -p takes them); otherwise what failed.
  std::string start(const std::vector<std::string>& properties = {}) {
    if (!registered("Quelvox0")) return "no Quelvox0: " + process->output() + process->errors();
    source =
        dynamic_cast<SpeechSource*>(NamingEnvironment::manager->createComponent("SpeechSource"));
    if (source == nullptr) return "no SpeechSource";
    m_instance = source->getInstanceName();
    if (!registered(m_instance)) return "no " + m_instance;
    std::vector<std::string> connect = {"connect", pathOf(m_instance) + ":outSpeakData",
                                        pathOf("Quelvox0") + ":inSpeakData"};
    for (const std::string& property : properties) {
      connect.push_back("-p");
      connect.push_back(property);
    }
    const testing_support::CommandResult connected = runRtcctl(connect);
    if (connected.status != 0) return connected.errors;
    const testing_support::CommandResult activated = runRtcctl({"activate", pathOf("Quelvox0")});
    if (activated.status != 0) return activated.errors;
    if (!process->waitForOutput("Quelvox Start\n", 10s)) return "not started: " + process->output();
    return "";
  }
  std::string logFile() const { return m_dir.file("quelvox.log"); }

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

// A sound the server refuses for its format is a line about that sound, each
// time; it says nothing of the device, which then plays the next sound.
TEST(QuelvoxComp, ASoundInAFormatTheServerRefusesIsALineAboutThatSound) {
  test_sound::PulseAudioServer pulse;
  std::string why;
  ASSERT_TRUE(pulse.start(why)) << why;
  std::vector<std::string> environment = pulse.environment();
  environment.push_back("SDL_AUDIODRIVER=pulseaudio");
  RunningPlayer running(environment);
  ASSERT_EQ(running.start(), "");
  ChildProcess& player = *running.process;
  const struct {
    int rate;
    int channels;
    const char* line;
  } refused[] = {
      {test_sound::kRate, 40,
       "QuelvoxComp: a sound in 40 channels, 22050 Hz, 16-bit is not played: PulseAudio: sample "
       "format not supported\n"},
      {4000000, 1,
       "QuelvoxComp: a sound in 1 channel, 4000000 Hz, 16-bit is not played: PulseAudio: sample "
       "format not supported\n"},
  };
  std::string lines;
  for (int round = 0; round < 2; ++round) {
    for (const auto& format : refused) {
      const std::string image = test_waves::waveImage(
          test_waves::rampSamples(2000, format.channels), format.rate, format.channels);
      ASSERT_TRUE(running.source->send("<snd>" + base64(image) + "</snd>"));
      lines += format.line;
      EXPECT_TRUE(player.waitForErrors(lines, 20s)) << player.errors();
    }
  }
  const std::string samples = test_waves::rampSamples(test_sound::kRate / 2, 1);
  ASSERT_TRUE(running.source->send(
      "<snd>" + base64(test_waves::waveImage(samples, test_sound::kRate, 1)) + "</snd>"));
  EXPECT_TRUE(player.waitForOutput("Done!\n", 20s, 5)) << player.output();
  EXPECT_TRUE(waitFor([&] { return pulse.played().find(samples) != std::string::npos; }, 20s));
  player.signal(SIGINT);
  EXPECT_EQ(player.wait(20s), 0);
  EXPECT_EQ(player.errors(), lines);
}

// A short speech packet whose one annotation is `label`, and the lines the
// player prints for it.
std::string labelledPacket(const std::string& label) {
  static const std::string sound =
      base64(test_waves::waveImage(test_waves::rampSamples(800, 1), 16000, 1));
  return "<speech><snd>" + sound + "</snd><mor>" + label + "</mor></speech>";
}
std::string playedLines(const std::string& label) {
  return "Speak\nDone!\nmor!\n<mor>" + label + "\n";
}

// The stringified InPortCdr object that the player published for the one
// connection of `source`.
OpenRTM::InPortCdr_ptr publishedInPort(const SpeechSource& source) {
  RTC::ConnectorProfileList_var connections = source.portRef()->get_connector_profiles();
  if (connections->length() != 1) return OpenRTM::InPortCdr::_nil();
  const std::string ior =
      testing_support::stringProperty(connections[0].properties, "dataport.corba_cdr.inport_ior");
  CORBA::Object_var object =
      RTC::detail::OrbRuntime::instance().orb()->string_to_object(ior.c_str());
  return OpenRTM::InPortCdr::_narrow(object.in());
}

using Octets = std::vector<unsigned char>;

// tm = {1, 2}, then the string's length and octets.
Octets timedString(const Octets& rest) {
  Octets octets = {1, 0, 0, 0, 2, 0, 0, 0};
  for (unsigned char octet : rest) octets.push_back(octet);
  return octets;
}
Octets timedString(const std::string& text) {
  Octets rest;
  const auto length = static_cast<std::uint32_t>(text.size() + 1);
  for (int shift = 0; shift < 32; shift += 8) rest.push_back((length >> shift) & 0xff);
  for (char octet : text) rest.push_back(static_cast<unsigned char>(octet));
  rest.push_back(0);
  return timedString(rest);
}

// A sample that the player must not take. Either `octets` go to its
// InPortCdr as they are, or a text of `textSize` octets is written through
// the source's OutPort.
struct FaultySample {
  const char* name;
  Octets octets;
  std::size_t textSize;
};

// The player's ORB takes messages up to 4 MiB, this process's up to 8 MiB
// (NamingEnvironment), and the connection buffers 2 MiB.
const std::size_t kMiB = 1 << 20;

TEST(QuelvoxComp, RefusesFaultySamplesAndPlaysTheNextPacketOnce) {
  const std::string packetWithNul = labelledPacket("cut") + std::string(1, '\0') + "<mor>x</mor>";
  const FaultySample faulty[] = {
      {"no_octets", {}, 0},
      {"three_octets", {1, 0, 0}, 0},
      {"time_stamp_alone", timedString(Octets{}), 0},
      {"length_zero", timedString(Octets{0, 0, 0, 0}), 0},
      {"length_ten_body_three", timedString(Octets{10, 0, 0, 0, 'a', 'b', 0}), 0},
      {"length_0x7fffffff", timedString(Octets{0xff, 0xff, 0xff, 0x7f, 'a', 0}), 0},
      {"length_0xffffffff", timedString(Octets{0xff, 0xff, 0xff, 0xff, 'a', 0}), 0},
      {"no_terminating_nul", timedString(Octets{3, 0, 0, 0, 'a', 'b', 'c'}), 0},
      {"nul_inside_the_packet", timedString(packetWithNul), 0},
      {"over_the_buffer_bound", {}, 3 * kMiB},
      {"over_the_receivers_message_limit", {}, 6 * kMiB},
      {"over_the_senders_message_limit", {}, 10 * kMiB},
  };
  TempDir dir;
  RunningPlayer running({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir.file("device.raw")},
                        {"corba.args:-ORBgiopMaxMsgSize " + std::to_string(4 * kMiB)});
  ASSERT_EQ(running.start({"dataport.buffer.max_bytes=" + std::to_string(2 * kMiB)}), "");
  ChildProcess& player = *running.process;
  SpeechSource* const source = running.source;
  OpenRTM::InPortCdr_var inport = publishedInPort(*source);
  ASSERT_FALSE(CORBA::is_nil(inport.in()));

  std::string expected = "Quelvox Start\n";
  ASSERT_TRUE(source->send(labelledPacket("first")));
  expected += playedLines("first");
  ASSERT_TRUE(player.waitForOutput(playedLines("first"), 20s)) << player.output();
  for (const FaultySample& sample : faulty) {
    SCOPED_TRACE(sample.name);
    if (sample.textSize == 0) {
      OpenRTM::CdrData data;
      data.length(static_cast<CORBA::ULong>(sample.octets.size()));
      std::copy(sample.octets.begin(), sample.octets.end(), data.get_buffer());
      EXPECT_EQ(inport->put(data), OpenRTM::PORT_ERROR);
    } else {
      EXPECT_FALSE(source->send(std::string(sample.textSize, 'x')));
    }
    // The connection stays, and the next packet plays once, not the one
    // before it again.
    EXPECT_TRUE(source->send(labelledPacket(sample.name)));
    expected += playedLines(sample.name);
    ASSERT_TRUE(player.waitForOutput(playedLines(sample.name), 20s)) << player.output();
  }
  // Long enough for a packet played twice to show.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(player.output(), expected);

  player.signal(SIGINT);
  EXPECT_EQ(player.wait(15s), 0);
  EXPECT_EQ(player.errors(), "");
  EXPECT_THAT(readFile(running.logFile()), ::testing::HasSubstr("malformed sample"));
}

// The connector ids rtcctl shows on `port` ("/.../X.rtc:port").
std::vector<std::string> shownConnections(const std::string& port) {
  const testing_support::CommandResult shown = runRtcctl({"cat", port});
  EXPECT_EQ(shown.status, 0) << shown.errors;
  std::vector<std::string> ids;
  for (std::size_t at = shown.output.find("(id "); at != std::string::npos;
       at = shown.output.find("(id ", at + 1)) {
    const std::size_t from = at + 4;
    ids.push_back(shown.output.substr(from, shown.output.find_first_of(" )", from) - from));
  }
  return ids;
}

// A player that stalls for a while (stopped, swapped out) keeps its
// connection: the packet written meanwhile is delivered once it runs again,
// and so is the next one.
TEST(QuelvoxComp, StalledPlayerKeepsItsConnection) {
  TempDir dir;
  RunningPlayer running({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir.file("device.raw")});
  ASSERT_EQ(running.start(), "");
  ChildProcess& player = *running.process;
  SpeechSource* const source = running.source;
  ASSERT_TRUE(source->send(labelledPacket("before")));
  ASSERT_TRUE(player.waitForOutput(playedLines("before"), 20s)) << player.output();

  ASSERT_TRUE(player.stop());
  const auto stopped = std::chrono::steady_clock::now();
  auto during =
      std::async(std::launch::async, [source] { return source->send(labelledPacket("during")); });
  // The source's port is not held up by its stopped peer when it is listed.
  const std::string sourcePort = pathOf(source->getInstanceName()) + ":outSpeakData";
  EXPECT_EQ(shownConnections(sourcePort).size(), 1u);
  std::this_thread::sleep_until(stopped + 10s);
  player.signal(SIGCONT);
  ASSERT_EQ(during.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(during.get());
  EXPECT_TRUE(source->send(labelledPacket("after")));
  ASSERT_TRUE(player.waitForOutput(playedLines("after"), 20s)) << player.output();
  EXPECT_EQ(player.output(), "Quelvox Start\n" + playedLines("before") + playedLines("during") +
                                 playedLines("after"));

  const std::vector<std::string> sending = shownConnections(sourcePort);
  ASSERT_EQ(sending.size(), 1u);
  EXPECT_EQ(shownConnections(pathOf("Quelvox0") + ":inSpeakData"), sending);
  player.signal(SIGINT);
  EXPECT_EQ(player.wait(15s), 0);
}

}  // namespace
