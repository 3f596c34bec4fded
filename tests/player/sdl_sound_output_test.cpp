// The WAVE parse, and SdlSoundOutput over SDL's disk driver: what reaches
// the "device" file, how long a call lasts, and what a missing device gives.
#include <coil/Properties.h>
#include <gtest/gtest.h>
#include <rtm/SystemLogger.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SdlSoundOutput.h"
#include "WaveImage.h"
#include "WaveImages.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::countOf;
using testing_support::readFile;
using testing_support::TempDir;

const int kRate = 22050;

class SdlSoundOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    coil::Properties config;
    config.setProperty("logger.file_name", m_dir.file("rtc.log"));
    config.setProperty("logger.log_level", "WARN");
    RTC::Logger::configure(config);
    useDriver("disk", m_dir.file("device.raw"));
  }

  static void useDriver(const std::string& driver, const std::string& file) {
    setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  }

  // The samples of `image`, decoded from an array of exactly its size, so
  // that a read beyond it is caught by the address sanitizer.
  static PcmSound load(const std::string& image) {
    std::unique_ptr<char[]> copy(new char[image.size()]);
    image.copy(copy.get(), image.size());
    PcmSound sound;
    std::string reason;
    EXPECT_TRUE(
        loadWaveSamples(copy.get(), static_cast<std::uint32_t>(image.size()), sound, reason))
        << reason;
    return sound;
  }

  static bool always() { return true; }

  // What reached the "device", from its first sound on.
  std::string played() const {
    return test_waves::fromFirstSound(readFile(m_dir.file("device.raw")));
  }

  // The sound output's own log records written since the last call (SDL's
  // messages, logged under "SDL", are left out).
  std::string newRecords() {
    const std::string log = readFile(m_dir.file("rtc.log"));
    std::istringstream fresh(log.substr(m_logSeen));
    m_logSeen = log.size();
    std::string records;
    for (std::string line; std::getline(fresh, line);) {
      if (line.find(" SdlSoundOutput: ") != std::string::npos) {
        records += line + "\n";
      }
    }
    return records;
  }

  TempDir m_dir;
  std::size_t m_logSeen = 0;
};

TEST_F(SdlSoundOutputTest, WritesSamplesAndLastsTheirDuration) {
  const std::string samples = test_waves::rampSamples(kRate * 3 / 10, 2);
  SdlSoundOutput output;
  for (const auto duration : {300ms, 20ms}) {
    SCOPED_TRACE(duration.count());
    const std::string part = samples.substr(0, samples.size() * duration.count() / 300);
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    EXPECT_EQ(output.play(load(test_waves::waveImage(part, kRate, 2)), always, error),
              PlayResult::Played)
        << error;
    const auto elapsed = std::chrono::steady_clock::now() - start;

    // The disk driver paces its writes in whole milliseconds per device
    // buffer (92 for 92.9 ms here) and writes ahead, so the call lasts less
    // than the sound, but not much more than the two buffers it waits at
    // the end.
    EXPECT_GE(elapsed, duration / 2);
    EXPECT_LT(elapsed, duration + 1s);
    const std::string written = played();
    ASSERT_GE(written.size(), part.size());
    EXPECT_TRUE(written.compare(0, part.size(), part) == 0);
  }
  EXPECT_EQ(newRecords(), "");
}

TEST_F(SdlSoundOutputTest, RefusesUnplayableImages) {
  const std::string valid = test_waves::waveImage(test_waves::rampSamples(100, 1), kRate, 1);
  const struct {
    const char* name;
    std::string image;
    const char* reason;
  } cases[] = {
      {"empty image", "", "empty WAVE image"},
      {"no samples", test_waves::waveImage("", kRate, 1), "no samples"},
      {"not RIFF", "this is not a WAVE image at all, only some text", "cannot parse"},
      {"chunk header cut short", valid.substr(0, 14), "cannot parse"},
      {"fmt chunk cut short", valid.substr(0, 30), "fmt chunk runs past the end"},
      {"fmt chunk claims 4 GiB", valid.substr(0, 16) + "\xF0\xFF\xFF\xFF" + valid.substr(20),
       "fmt chunk runs past the end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<char[]> exact(new char[c.image.size()]);
    c.image.copy(exact.get(), c.image.size());
    const auto length = static_cast<std::uint32_t>(c.image.size());
    const WaveCheck check = checkWaveImage(exact.get(), length);
    EXPECT_FALSE(check.playable);
    EXPECT_NE(check.reason.find(c.reason), std::string::npos) << check.reason;

    PcmSound sound;
    std::string reason;
    EXPECT_FALSE(loadWaveSamples(exact.get(), length, sound, reason));
    EXPECT_EQ(reason, check.reason);
  }
}

// Programs that write a WAVE image to a pipe leave a placeholder in the data
// chunk's size; SDL would obtain that much memory before reading.
TEST_F(SdlSoundOutputTest, PlaysSamplesPresentWhenDataSizeIsTooLarge) {
  const std::string samples = test_waves::rampSamples(3000, 1);
  std::string image = test_waves::waveImage(samples, kRate, 1);
  image.replace(40, 4, std::string("\x00\xF0\xFF\x7F", 4));
  const WaveCheck check = checkWaveImage(image.data(), static_cast<std::uint32_t>(image.size()));
  EXPECT_TRUE(check.playable) << check.reason;
  EXPECT_EQ(check.sampleBytes, samples.size());

  EXPECT_EQ(load(image).samples, std::vector<std::uint8_t>(samples.begin(), samples.end()));
}

TEST_F(SdlSoundOutputTest, ChecksFormatOfPlayableImage) {
  const std::string samples = test_waves::rampSamples(1234, 2);
  const std::string image = test_waves::waveImage(samples, 16000, 2);
  const WaveCheck check = checkWaveImage(image.data(), static_cast<std::uint32_t>(image.size()));
  EXPECT_TRUE(check.playable);
  EXPECT_EQ(check.reason, "");
  EXPECT_EQ(check.frequency, 16000);
  EXPECT_EQ(check.channels, 2);
  EXPECT_EQ(check.sampleBytes, samples.size());

  const PcmSound sound = load(image);
  EXPECT_EQ(sound.encoding, SampleEncoding::S16LE);
  EXPECT_EQ(sound.rate, 16000);
  EXPECT_EQ(sound.channels, 2);
  EXPECT_EQ(sound.samples, std::vector<std::uint8_t>(samples.begin(), samples.end()));
}

// A device is given whole frames only: a cut last frame is left out.
TEST_F(SdlSoundOutputTest, LoadsWholeFramesOnly) {
  const std::string samples = test_waves::rampSamples(10, 2);
  const PcmSound sound = load(test_waves::waveImage(samples + "\x01\x02\x03", kRate, 2));
  EXPECT_EQ(sound.samples, std::vector<std::uint8_t>(samples.begin(), samples.end()));
}

TEST_F(SdlSoundOutputTest, MissingDeviceIsAnError) {
  const PcmSound sound = load(test_waves::waveImage(test_waves::rampSamples(100, 1), kRate, 1));
  const struct {
    const char* name;
    const char* driver;
    std::string file;
    const char* reason;
  } cases[] = {
      {"device cannot be opened", "disk", m_dir.file("missing/device.raw"),
       "cannot open the audio device"},
      {"no such driver", "no-such-driver", m_dir.file("device.raw"), "no audio driver"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useDriver(c.driver, c.file);
    SdlSoundOutput output;
    std::string error;
    EXPECT_EQ(output.play(sound, always, error), PlayResult::NoDevice);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace
