#include "WaveImage.h"

#include <SDL.h>

#include <climits>
#include <cstring>

#include "SdlThreadCleanup.h"

namespace {

std::uint32_t readLittleEndian32(const char* at) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(at);
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// SDL obtains as many bytes as a "fmt " or "data" chunk claims before it
// reads the chunk, so a size field alone could make it ask for 4 GiB. A
// "fmt " chunk running past the end of the image is refused; a "data" chunk
// that does (a cut image, or one written to a pipe with a placeholder size)
// is cut to the bytes present, in the copy `trimmed`, which is what SDL
// would play of it. Returns why the image is refused, or "".
std::string checkChunkSizes(const char* image, std::uint32_t length, std::string& trimmed) {
  // SDL also takes an image that starts at its "WAVE" identifier.
  std::uint64_t first;
  if (length >= 12 && std::memcmp(image, "RIFF", 4) == 0) {
    first = 12;
  } else if (length >= 4 && std::memcmp(image, "WAVE", 4) == 0) {
    first = 4;
  } else {
    return "";  // SDL says what is wrong
  }
  const std::uint32_t chunkHeader = 8;
  for (std::uint64_t at = first; at + chunkHeader <= length;) {
    const char* chunk = image + at;
    const std::uint32_t size = readLittleEndian32(chunk + 4);
    const std::uint64_t present = length - at - chunkHeader;
    if (size > present) {
      if (std::memcmp(chunk, "fmt ", 4) == 0) {
        return "the fmt chunk runs past the end of the image";
      }
      if (std::memcmp(chunk, "data", 4) == 0) {
        trimmed.assign(image, length);
        const std::uint32_t cut = static_cast<std::uint32_t>(present);
        for (int i = 0; i < 4; ++i) {
          trimmed[at + 4 + static_cast<std::uint64_t>(i)] =
              static_cast<char>((cut >> (8 * i)) & 0xFFu);
        }
      }
      return "";
    }
    at += chunkHeader + size + (size & 1u);
  }
  return "";
}

// A WAVE image parsed by SDL; its samples are freed with it.
class LoadedWave {
 public:
  LoadedWave(const char* image, std::uint32_t length) : m_samples(nullptr), m_bytes(0) {
    if (length == 0) {
      m_reason = "empty WAVE image";
      return;
    }
    if (length > static_cast<std::uint32_t>(INT_MAX)) {
      m_reason = "WAVE image too large";
      return;
    }
    m_reason = checkChunkSizes(image, length, m_trimmed);
    if (!m_reason.empty()) {
      return;
    }
    if (!m_trimmed.empty()) {
      image = m_trimmed.data();
    }
    SDL_RWops* stream = SDL_RWFromConstMem(image, static_cast<int>(length));
    if (stream == nullptr || SDL_LoadWAV_RW(stream, 1, &m_spec, &m_samples, &m_bytes) == nullptr) {
      m_reason = std::string("cannot parse the WAVE image: ") + SDL_GetError();
      m_samples = nullptr;
      return;
    }
    if (m_bytes == 0) {
      m_reason = "the WAVE image holds no samples";
    }
  }
  ~LoadedWave() {
    if (m_samples != nullptr) {
      SDL_FreeWAV(m_samples);
    }
  }
  LoadedWave(const LoadedWave&) = delete;
  LoadedWave& operator=(const LoadedWave&) = delete;

  bool playable() const { return m_reason.empty(); }
  const std::string& reason() const { return m_reason; }
  const SDL_AudioSpec& spec() const { return m_spec; }
  const Uint8* samples() const { return m_samples; }
  Uint32 bytes() const { return m_bytes; }

 private:
  std::string m_trimmed;
  SDL_AudioSpec m_spec;
  Uint8* m_samples;
  Uint32 m_bytes;
  std::string m_reason;
};

}  // namespace

WaveCheck checkWaveImage(const char* image, std::uint32_t length) {
  const SdlThreadCleanup cleanup;
  const LoadedWave wave(image, length);
  WaveCheck check;
  check.playable = wave.playable();
  check.reason = wave.reason();
  if (wave.samples() != nullptr) {
    check.frequency = wave.spec().freq;
    check.channels = wave.spec().channels;
    check.sampleBytes = wave.bytes();
  }
  return check;
}

bool loadWaveSamples(const char* image, std::uint32_t length, PcmSound& sound,
                     std::string& reason) {
  const SdlThreadCleanup cleanup;
  const LoadedWave wave(image, length);
  if (!wave.playable()) {
    reason = wave.reason();
    return false;
  }
  switch (wave.spec().format) {
    case AUDIO_U8:
      sound.encoding = SampleEncoding::U8;
      break;
    case AUDIO_S16LSB:
      sound.encoding = SampleEncoding::S16LE;
      break;
    case AUDIO_S32LSB:
      sound.encoding = SampleEncoding::S32LE;
      break;
    case AUDIO_F32LSB:
      sound.encoding = SampleEncoding::F32LE;
      break;
    default:
      reason = "unsupported sample format";
      return false;
  }
  sound.rate = wave.spec().freq;
  sound.channels = wave.spec().channels;
  // Whole frames only: a cut last frame is not played.
  const std::uint32_t whole = wave.bytes() - wave.bytes() % sound.frameBytes();
  sound.samples.assign(wave.samples(), wave.samples() + whole);
  return true;
}
