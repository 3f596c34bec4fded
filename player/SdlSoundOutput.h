// SdlSoundOutput: SoundOutput over SDL2's audio, and the WAVE check it uses.
#ifndef QUELVOX_PLAYER_SDLSOUNDOUTPUT_H
#define QUELVOX_PLAYER_SDLSOUNDOUTPUT_H

#include <rtm/SystemLogger.h>

#include <cstdint>
#include <string>

#include "SoundOutput.h"

/// What SDL finds in a WAVE image.
struct WaveCheck {
  /// SDL parses the image and it holds at least one sample.
  bool playable = false;
  /// Why the image cannot be played; empty when it can.
  std::string reason;
  /// The image's format, when it parses.
  int frequency = 0;
  int channels = 0;
  /// Bytes of sample data.
  std::uint32_t sampleBytes = 0;
};

/// Parses the `length` bytes at `image` the way SdlSoundOutput::play() does,
/// without playing them. Needs no SDL initialisation. Thread-safe.
WaveCheck checkWaveImage(const char* image, std::uint32_t length);

/// Plays on SDL's default output device, opened for each image with the
/// image's own format and closed when its end has been heard.
///
/// SDL's audio subsystem is initialised at the first play and shut down with
/// the object; SDL_AUDIODRIVER picks the driver, and SDL's own messages go
/// to the framework's log. An empty image, one without
/// samples, one SDL cannot parse, or a device that cannot be opened gives one
/// WARN record and an immediate return. Thread-safety: one call at a time.
class SdlSoundOutput : public SoundOutput {
 public:
  SdlSoundOutput();
  ~SdlSoundOutput() override;
  SdlSoundOutput(const SdlSoundOutput&) = delete;
  SdlSoundOutput& operator=(const SdlSoundOutput&) = delete;

  void play(const char* image, std::uint32_t length) override;

 private:
  bool initialise();

  bool m_initialised;
  RTC::Logger rtclog;
};

#endif
