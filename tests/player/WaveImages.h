// Small RIFF WAVE images (16-bit PCM) that tests make themselves, and what
// SDL's disk driver writes of them.
#ifndef TESTS_PLAYER_WAVEIMAGES_H
#define TESTS_PLAYER_WAVEIMAGES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace test_waves {

inline void appendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out += static_cast<char>((value >> (8 * i)) & 0xFFu);
  }
}

/// `frames` frames of 16-bit little-endian samples in `channels` channels:
/// repeated ramps that never touch zero, so silence cannot pass for them.
inline std::string rampSamples(int frames, int channels) {
  std::string samples;
  for (int frame = 0; frame < frames; ++frame) {
    for (int channel = 0; channel < channels; ++channel) {
      const int value = 500 + (frame * 37 + channel * 1000) % 20000;
      appendLittleEndian(samples, static_cast<std::uint32_t>(value), 2);
    }
  }
  return samples;
}

/// A complete RIFF WAVE image (PCM, 16 bits) holding `samples`.
inline std::string waveImage(const std::string& samples, int rate, int channels) {
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size());
  std::string image = "RIFF";
  appendLittleEndian(image, 36 + dataBytes, 4);
  image += "WAVEfmt ";
  appendLittleEndian(image, 16, 4);
  appendLittleEndian(image, 1, 2);  // PCM
  appendLittleEndian(image, static_cast<std::uint32_t>(channels), 2);
  appendLittleEndian(image, static_cast<std::uint32_t>(rate), 4);
  appendLittleEndian(image, static_cast<std::uint32_t>(rate * channels * 2), 4);
  appendLittleEndian(image, static_cast<std::uint32_t>(channels * 2), 2);
  appendLittleEndian(image, 16, 2);
  image += "data";
  appendLittleEndian(image, dataBytes, 4);
  return image + samples;
}

/// `played`, what SDL's disk driver wrote, from its first sound on. The
/// driver writes silence from the opening of the device until playback
/// starts, so on a busy machine a buffer of it may come first. rampSamples
/// never start with a zero byte, so none of theirs is cut.
inline std::string fromFirstSound(const std::string& played) {
  const std::size_t start = played.find_first_not_of('\0');
  return start == std::string::npos ? std::string() : played.substr(start);
}

/// Where `played` departs from `samples`, which it should hold from its first
/// sound at `from` or later on, for a failure message. Silence in place of a
/// sample means the device ran out of samples (the player was late); another
/// sample there means some were lost on their way.
inline std::string departure(const std::string& played, std::size_t from,
                             const std::string& samples) {
  const std::size_t start = played.find(samples.substr(0, 64), from);
  if (start == std::string::npos) {
    return "the sound's beginning is not there";
  }
  std::size_t i = 0;
  while (i < samples.size() && start + i < played.size() && played[start + i] == samples[i]) {
    ++i;
  }
  const std::string at = " at byte " + std::to_string(i) + " of " + std::to_string(samples.size());
  if (i == samples.size()) {
    return "nothing";
  }
  if (start + i == played.size()) {
    return "the end of what was played" + at;
  }
  const std::size_t sound = played.find_first_not_of('\0', start + i);
  return sound == start + i
             ? "another sample" + at
             : std::to_string((sound == std::string::npos ? played.size() : sound) - start - i) +
                   " bytes of silence" + at;
}

}  // namespace test_waves

#endif
