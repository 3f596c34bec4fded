// PcmPlayback: one way to the machine's sound device (a sound server, a
// driver library) for sounds already decoded into PCM samples.
#ifndef QUELVOX_PLAYER_PCMPLAYBACK_H
#define QUELVOX_PLAYER_PCMPLAYBACK_H

#include <cstdint>
#include <string>
#include <vector>

#include "SoundOutput.h"

/// How the samples of a PcmSound are stored; all interleaved by frame.
enum class SampleEncoding { U8, S16LE, S32LE, F32LE };

/// Decoded samples with their format.
struct PcmSound {
  SampleEncoding encoding = SampleEncoding::S16LE;
  int rate = 0;
  int channels = 0;
  std::vector<std::uint8_t> samples;

  /// Bytes of one frame (one sample of every channel).
  std::uint32_t frameBytes() const {
    const std::uint32_t sampleBytes = encoding == SampleEncoding::U8      ? 1
                                      : encoding == SampleEncoding::S16LE ? 2
                                                                          : 4;
    return sampleBytes * static_cast<std::uint32_t>(channels);
  }
};

/// What PcmPlayback::play() came to.
enum class PlayResult {
  Played,        // the device was opened (a failure later on is logged)
  SoundRefused,  // the device is there, but takes no sound in this format
  NoDevice,      // the device could not be opened
};

/// Plays PcmSounds on one kind of device. Thread-safety: one call at a time.
class PcmPlayback {
 public:
  virtual ~PcmPlayback() = default;

  /// The device's name in messages ("PulseAudio", "ALSA").
  virtual std::string name() const = 0;

  /// Plays `sound` and returns once the device has played its last sample,
  /// or within 200 ms of `keepPlaying` answering false, the sound cut.
  /// Played when the device was opened (a failure later on is logged);
  /// otherwise nothing was played and `error` says why. REQUIRES: `sound`
  /// holds whole frames.
  virtual PlayResult play(const PcmSound& sound, const SoundOutput::KeepPlaying& keepPlaying,
                          std::string& error) = 0;
};

#endif
