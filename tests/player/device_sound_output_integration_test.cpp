// DeviceSoundOutput on real sound devices set up by the test: a private
// PulseAudio server, PipeWire through its PulseAudio service and through its
// own protocol, ALSA's default device sent to a private PulseAudio server,
// and SDL's disk driver; and the SDL back-end alone on SDL's PulseAudio
// driver. One contract for all: every sample is played, bit for bit and the
// tail included, by the time play() returns, however long the sound; a stop
// cuts the sound at once. Those but the disk driver play in real time: what
// a back-end drops unplayed, or leaves playing as it returns, is lost.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "DeviceSoundOutput.h"
#include "PcmPlayback.h"
#include "SdlSoundOutput.h"
#include "SoundDevices.h"
#include "WaveImage.h"
#include "WaveImages.h"

namespace {

using namespace std::chrono_literals;
using test_sound::kRate;
using test_sound::SoundDevice;
using testing_support::waitFor;
using Clock = std::chrono::steady_clock;

struct DeviceKind {
  const char* name;
  std::function<SoundDevice*()> make;
  // Played by the SDL back-end itself, on whatever SDL_AUDIODRIVER names.
  bool sdlBackEnd;
};

// Names the device in messages, instead of the structure's bytes.
void PrintTo(const DeviceKind& kind, std::ostream* out) { *out << kind.name; }

const DeviceKind kDevices[] = {
    {"PulseAudio", [] { return new test_sound::PulseAudioServer; }, false},
    {"PipeWirePulse", [] { return new test_sound::PipeWireServer(false); }, false},
    {"PipeWireNative", [] { return new test_sound::PipeWireServer(true); }, false},
    {"Alsa", [] { return new test_sound::PulseAudioServer("alsa"); }, false},
    {"SdlDisk", [] { return new test_sound::DiskDevice; }, false},
    {"SdlPulseAudio", [] { return new test_sound::PulseAudioServer("pulseaudio"); }, true},
};

const char* const kSoundVariables[] = {"SDL_AUDIODRIVER",
                                       "SDL_DISKAUDIOFILE",
                                       "PULSE_SERVER",
                                       "PULSE_SINK",
                                       "HOME",
                                       "XDG_RUNTIME_DIR",
                                       "PULSE_RUNTIME_PATH",
                                       "XDG_CONFIG_HOME",
                                       "DBUS_SESSION_BUS_ADDRESS"};

class DeviceSoundOutputContract : public ::testing::TestWithParam<DeviceKind> {
 protected:
  // One device of each kind for the whole program: ALSA reads its
  // configuration once per process. A device that did not start fails each
  // of its cases at once, with the reason.
  static SoundDevice& device(const DeviceKind& kind, std::string& why) {
    struct Started {
      std::unique_ptr<SoundDevice> device;
      std::string why;
    };
    static std::map<std::string, Started> devices;
    Started& started = devices[kind.name];
    if (!started.device) {
      started.device.reset(kind.make());
      if (!started.device->start(started.why) && started.why.empty()) {
        started.why = "it does not start";
      }
    }
    why = started.why;
    return *started.device;
  }

  void SetUp() override {
    std::string why;
    m_device = &device(GetParam(), why);
    ASSERT_TRUE(why.empty()) << GetParam().name << " did not start: " << why;
    for (const char* name : kSoundVariables) unsetenv(name);
    for (const std::string& setting : m_device->environment()) {
      const std::string::size_type equals = setting.find('=');
      setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
  }

  bool playedEnds(const std::string& samples) {
    return waitFor([&] { return m_device->played().find(samples) != std::string::npos; }, 20s);
  }
  // Where what the device played from `before` on departs from `samples`.
  std::string departed(std::string::size_type before, const std::string& samples) {
    const std::string played = m_device->played();
    return "played " + std::to_string(played.size()) + " bytes; where it departs from the sound: " +
           test_waves::departure(played, before, samples);
  }

  // Plays `image` as the kind says, until `keepPlaying` answers false.
  void play(
      const std::string& image, const SoundOutput::KeepPlaying& keepPlaying = [] { return true; }) {
    const std::uint32_t length = static_cast<std::uint32_t>(image.size());
    if (!GetParam().sdlBackEnd) {
      m_output.playWhile(image.data(), length, keepPlaying);
      return;
    }
    PcmSound sound;
    std::string error;
    ASSERT_TRUE(loadWaveSamples(image.data(), length, sound, error)) << error;
    EXPECT_EQ(m_sdl.play(sound, keepPlaying, error), PlayResult::Played) << error;
  }

  SoundDevice* m_device = nullptr;
  DeviceSoundOutput m_output{"test", ""};
  SdlSoundOutput m_sdl;
};

// What a device has played before play() returned reaches the recording; a
// tail cut off by an early return is followed by silence and never does.
TEST_P(DeviceSoundOutputContract, PlaysEverySampleOfSoundsBackToBack) {
  const std::string first = test_waves::rampSamples(kRate * 4 / 10, 1);
  const std::string second = test_waves::rampSamples(kRate / 4, 1).substr(2) + "\x07\x01";
  for (const std::string* samples : {&first, &second}) {
    const std::string::size_type before = m_device->played().size();
    const std::string image = test_waves::waveImage(*samples, kRate, 1);
    play(image);
    EXPECT_TRUE(playedEnds(*samples)) << departed(before, *samples);
  }
}

TEST_P(DeviceSoundOutputContract, PlaysLongSoundToItsEnd) {
  const std::string samples = test_waves::rampSamples(kRate * 31, 1);
  const std::string image = test_waves::waveImage(samples, kRate, 1);
  const std::string::size_type before = m_device->played().size();
  play(image);
  EXPECT_TRUE(playedEnds(samples)) << departed(before, samples);
}

TEST_P(DeviceSoundOutputContract, CutsSoundSoonAfterBeingToldToStop) {
  const std::string samples = test_waves::rampSamples(kRate * 30, 1);
  const std::string image = test_waves::waveImage(samples, kRate, 1);
  // Earlier tests on the same device played sounds that begin alike.
  const std::string::size_type before = m_device->played().size();
  const Clock::time_point stopAt = Clock::now() + 500ms;
  play(image, [&] { return Clock::now() < stopAt; });
  // Stopping takes at most 200 ms; a busy machine may add to it, a sound
  // played on would add 29 s.
  EXPECT_LT(Clock::now() - stopAt, 3s);
  // A device left playing would have played these first 3 s meanwhile.
  const std::string firstSeconds = samples.substr(0, kRate * 2 * 3);
  EXPECT_FALSE(waitFor(
      [&] { return m_device->played().find(firstSeconds, before) != std::string::npos; }, 3s));
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceSoundOutputContract, ::testing::ValuesIn(kDevices),
                         [](const ::testing::TestParamInfo<DeviceKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
