// SdlSoundOutput over SDL's disk driver: what reaches the "device" file, how
// long a call lasts, and what an unplayable image or device gives.
#include <coil/Properties.h>
#include <gtest/gtest.h>
#include <rtm/SystemLogger.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "SdlSoundOutput.h"
#include "WaveImages.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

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

  // Plays `image` from an array of exactly its size, so that a read beyond
  // it is caught by the address sanitizer.
  static void playExactly(SoundOutput& output, const std::string& image) {
    std::unique_ptr<char[]> copy(new char[image.size()]);
    image.copy(copy.get(), image.size());
    output.play(copy.get(), static_cast<std::uint32_t>(image.size()));
  }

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

TEST_F(SdlSoundOutputTest, WritesImageSamplesAndLastsTheirDuration) {
  const std::string samples = test_waves::rampSamples(kRate * 3 / 10, 2);
  const std::chrono::milliseconds duration(300);
  SdlSoundOutput output;

  const auto start = std::chrono::steady_clock::now();
  playExactly(output, test_waves::waveImage(samples, kRate, 2));
  const auto elapsed = std::chrono::steady_clock::now() - start;

  EXPECT_GE(elapsed, duration);
  const std::string written = played();
  ASSERT_GE(written.size(), samples.size());
  EXPECT_TRUE(written.compare(0, samples.size(), samples) == 0);
  EXPECT_EQ(newRecords(), "");
}

TEST_F(SdlSoundOutputTest, PlaysOneImageAfterAnother) {
  SdlSoundOutput output;
  for (int channels = 1; channels <= 2; ++channels) {
    SCOPED_TRACE(channels);
    const std::string samples = test_waves::rampSamples(2000 * channels, channels);
    playExactly(output, test_waves::waveImage(samples, kRate, channels));
    EXPECT_TRUE(played().compare(0, samples.size(), samples) == 0);
  }
}

TEST_F(SdlSoundOutputTest, UnplayableImageReturnsWithOneWarning) {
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
  SdlSoundOutput output;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WaveCheck check =
        checkWaveImage(c.image.data(), static_cast<std::uint32_t>(c.image.size()));
    EXPECT_FALSE(check.playable);
    EXPECT_NE(check.reason.find(c.reason), std::string::npos) << check.reason;

    playExactly(output, c.image);
    const std::string log = newRecords();
    EXPECT_EQ(countOf(log, "\n"), 1) << log;
    EXPECT_NE(log.find("WARN"), std::string::npos) << log;
    EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    EXPECT_EQ(readFile(m_dir.file("device.raw")), "");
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

  SdlSoundOutput output;
  playExactly(output, image);
  EXPECT_TRUE(played().compare(0, samples.size(), samples) == 0);
  EXPECT_EQ(newRecords(), "");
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
}

TEST_F(SdlSoundOutputTest, MissingDeviceReturnsWithOneWarning) {
  const std::string image = test_waves::waveImage(test_waves::rampSamples(100, 1), kRate, 1);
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
    playExactly(output, image);
    const std::string log = newRecords();
    EXPECT_EQ(countOf(log, "\n"), 1) << log;
    EXPECT_NE(log.find(c.reason), std::string::npos) << log;
  }
}

}  // namespace
