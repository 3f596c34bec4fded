// The WAVE image parse that every sound output uses: SDL's parser, with the
// chunk sizes checked first, so a hostile header cannot make it allocate
// more than the image holds.
#ifndef QUELVOX_PLAYER_WAVEIMAGE_H
#define QUELVOX_PLAYER_WAVEIMAGE_H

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

#endif
