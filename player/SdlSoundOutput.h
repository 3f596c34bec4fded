// SdlSoundOutput: PcmPlayback over SDL2's audio, and the WAVE parse that
// every sound output uses.
#ifndef QUELVOX_PLAYER_SDLSOUNDOUTPUT_H
#define QUELVOX_PLAYER_SDLSOUNDOUTPUT_H

#include <rtm/SystemLogger.h>

#include <cstdint>
#include <string>

#include "PcmPlayback.h"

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

/// Parses the `length` bytes at `image` the way loadWaveSamples() does,
/// without keeping the samples. Needs no SDL initialisation. Thread-safe.
WaveCheck checkWaveImage(const char* image, std::uint32_t length);

/// Decodes the WAVE image of `length` bytes at `image` into `sound`; false
/// with `reason` set when it cannot be played (empty, no samples, not
/// parsed, a sample format no device takes). Compressed and 24-bit images
/// come out as SDL converts them. Needs no SDL initialisation. Thread-safe.
bool loadWaveSamples(const char* image, std::uint32_t length, PcmSound& sound, std::string& reason);

/// Plays on SDL's default output device, opened for each sound in the
/// sound's own format with a device buffer of 10 to 20 ms (a power of two
/// of frames): the play ends two such buffers after SDL's queue has run dry,
/// when the last samples have left the driver.
///
/// SDL's audio subsystem is initialised at the first play and shut down with
/// the object; SDL_AUDIODRIVER picks the driver, and SDL's own messages go
/// to the framework's log. Thread-safety: one call at a time.
class SdlSoundOutput : public PcmPlayback {
 public:
  SdlSoundOutput();
  ~SdlSoundOutput() override;
  SdlSoundOutput(const SdlSoundOutput&) = delete;
  SdlSoundOutput& operator=(const SdlSoundOutput&) = delete;

  std::string name() const override;
  bool play(const PcmSound& sound, const SoundOutput::KeepPlaying& keepPlaying,
            std::string& error) override;

 private:
  bool initialise();

  bool m_initialised;
  RTC::Logger rtclog;
};

#endif
