// DeviceSoundOutput where nothing can be played: an image that does not
// parse, and devices that cannot be opened, chosen by SDL_AUDIODRIVER. What
// goes to the framework's log and what to standard error (the whole of file
// descriptor 2, so that libraries writing there are caught as well).
#include <coil/Properties.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <rtm/SystemLogger.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "DeviceSoundOutput.h"
#include "WaveImages.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using testing_support::countOf;
using testing_support::readFile;
using testing_support::TempDir;

const int kRate = 22050;

class DeviceSoundOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    coil::Properties config;
    config.setProperty("logger.file_name", m_dir.file("rtc.log"));
    config.setProperty("logger.log_level", "INFO");
    RTC::Logger::configure(config);
    // No server of any kind is found, and ALSA has no card to open.
    setenv("HOME", m_dir.path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", m_dir.path().c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + m_dir.file("no-server")).c_str(), 1);
    m_dir.write(".asoundrc", "pcm.!default {\n  type hw\n  card 99\n}\n");
  }

  // Plays `image` on `output` with SDL_AUDIODRIVER set to `drivers`;
  // returns what was written to file descriptor 2 meanwhile.
  std::string play(const char* drivers, const std::string& image) {
    return play(m_output, drivers, image);
  }
  std::string play(SoundOutput& output, const char* drivers, const std::string& image) {
    setenv("SDL_AUDIODRIVER", drivers, 1);
    const std::string errors = m_dir.file("stderr");
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int capture = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(capture, STDERR_FILENO);
    close(capture);
    output.play(image.data(), static_cast<std::uint32_t>(image.size()));
    std::cerr.flush();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    return readFile(errors);
  }

  std::string disk(const std::string& file) {
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    return "disk";
  }

  TempDir m_dir;
  DeviceSoundOutput m_output{"QuelvoxComp", "rtc1234.log"};
  const std::string m_image = test_waves::waveImage(test_waves::rampSamples(200, 1), kRate, 1);
};

TEST_F(DeviceSoundOutputTest, UnplayableImageIsLoggedOnly) {
  EXPECT_EQ(play(disk(m_dir.file("device.raw")).c_str(), "RIFF, but no more"), "");
  const std::string log = readFile(m_dir.file("rtc.log"));
  EXPECT_EQ(countOf(log, " WARN: "), 1) << log;
  EXPECT_NE(log.find("not played: cannot parse"), std::string::npos) << log;
  EXPECT_EQ(readFile(m_dir.file("device.raw")), "");
}

TEST_F(DeviceSoundOutputTest, NamesEveryOutputTriedInOneLine) {
  const struct {
    const char* drivers;
    std::vector<const char*> reasons;  // in this order
  } cases[] = {
      {"pulseaudio", {"(PulseAudio: "}},
      {"alsa", {"(ALSA: default device: "}},
      {"alsa,pulseaudio", {"(ALSA: default device: ", "; PulseAudio: "}},
      {"pipewire", {"(PipeWire: no daemon: "}},
      {"pulseaudio,pipewire,alsa", {"(PulseAudio: ", "; PipeWire: no daemon: ", "; ALSA: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drivers);
    DeviceSoundOutput output("QuelvoxComp", "rtc1234.log");
    const std::string errors = play(output, c.drivers, m_image);
    EXPECT_EQ(errors.rfind("QuelvoxComp: no sound output (", 0), 0u) << errors;
    std::string::size_type at = 0;
    for (const char* reason : c.reasons) {
      at = errors.find(reason, at);
      ASSERT_NE(at, std::string::npos) << reason << " in " << errors;
    }
    EXPECT_EQ(countOf(errors, "\n"), 1) << errors;
    EXPECT_NE(errors.find("); sounds are not played, see rtc1234.log\n"), std::string::npos)
        << errors;
  }
  // The ALSA library's own complaints went to the log instead.
  EXPECT_NE(readFile(m_dir.file("rtc.log")).find(" ALSA: "), std::string::npos);
}

TEST_F(DeviceSoundOutputTest, ReportsMissingOutputAgainOnlyAfterSoundHasWorked) {
  const std::string missing = m_dir.file("missing/device.raw");
  const std::string first = play(disk(missing).c_str(), m_image);
  EXPECT_EQ(first.rfind("QuelvoxComp: no sound output (SDL", 0), 0u) << first;
  EXPECT_NE(first.find("cannot open the audio device"), std::string::npos) << first;
  EXPECT_EQ(play(disk(missing).c_str(), m_image), "");

  EXPECT_EQ(play(disk(m_dir.file("device.raw")).c_str(), m_image), "");
  EXPECT_NE(readFile(m_dir.file("device.raw")), "");

  EXPECT_EQ(play(disk(missing).c_str(), m_image), first);
  const std::string log = readFile(m_dir.file("rtc.log"));
  EXPECT_EQ(countOf(log, "not played: no sound output"), 3) << log;
}

}  // namespace
