#include "SdlSoundOutput.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstring>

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

// Frees what SDL keeps for the calling thread (its error text) when the call
// ends: the framework's threads are not SDL's, so SDL would not free it.
class SdlThreadCleanup {
 public:
  SdlThreadCleanup() = default;
  ~SdlThreadCleanup() { SDL_TLSCleanup(); }
  SdlThreadCleanup(const SdlThreadCleanup&) = delete;
  SdlThreadCleanup& operator=(const SdlThreadCleanup&) = delete;
};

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

// Frames of the device buffer for `rate`: the largest power of two that
// lasts at most 20 ms: smaller ones make PipeWire's graph run too fast
// for a busy machine.
Uint16 deviceFrames(int rate) {
  Uint16 frames = 1;
  while (frames < 0x4000 && static_cast<long>(frames) * 2 * 50 <= rate) {
    frames = static_cast<Uint16>(frames * 2);
  }
  return frames;
}

// Milliseconds that `frames` last at `rate`, rounded up.
Uint32 framesMs(Uint64 frames, int rate) {
  return rate <= 0 ? 0
                   : static_cast<Uint32>((frames * 1000 + static_cast<Uint64>(rate) - 1) /
                                         static_cast<Uint64>(rate));
}

SDL_AudioFormat sdlFormat(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::U8:
      return AUDIO_U8;
    case SampleEncoding::S16LE:
      return AUDIO_S16LSB;
    case SampleEncoding::S32LE:
      return AUDIO_S32LSB;
    case SampleEncoding::F32LE:
      return AUDIO_F32LSB;
  }
  return AUDIO_S16LSB;
}

// Waits `ms`, asking `keepPlaying` every 5 ms at least; false when it said no.
bool waitWhilePlaying(Uint32 ms, const SoundOutput::KeepPlaying& keepPlaying) {
  const Uint64 end = SDL_GetTicks64() + ms;
  for (Uint64 now = SDL_GetTicks64(); now < end; now = SDL_GetTicks64()) {
    if (!keepPlaying()) {
      return false;
    }
    SDL_Delay(static_cast<Uint32>(std::min<Uint64>(end - now, 5)));
  }
  return keepPlaying();
}

// A device that has taken nothing for this long is given up.
const Uint64 stallLimitMs = 5000;

// SDL's own messages (the disk driver announces itself, for one) go to the
// framework's log, not to standard error.
void logSdlMessage(void* /*userdata*/, int /*category*/, SDL_LogPriority priority,
                   const char* message) {
  static RTC::Logger rtclog("SDL");
  if (priority >= SDL_LOG_PRIORITY_ERROR) {
    RTC_ERROR_STR(message);
  } else if (priority == SDL_LOG_PRIORITY_WARN) {
    RTC_WARN_STR(message);
  } else if (priority == SDL_LOG_PRIORITY_INFO) {
    RTC_INFO_STR(message);
  } else {
    RTC_DEBUG_STR(message);
  }
}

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

SdlSoundOutput::SdlSoundOutput() : m_initialised(false), rtclog("SdlSoundOutput") {}

SdlSoundOutput::~SdlSoundOutput() {
  if (m_initialised) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // The last user also frees what SDL keeps beyond its subsystems (hints).
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) {
      SDL_Quit();
    }
  }
}

bool SdlSoundOutput::initialise() {
  if (!m_initialised) {
    // SIGINT and SIGTERM belong to the framework's manager.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_LogSetOutputFunction(logSdlMessage, nullptr);
    m_initialised = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  }
  return m_initialised;
}

std::string SdlSoundOutput::name() const {
  const char* driver = m_initialised ? SDL_GetCurrentAudioDriver() : nullptr;
  return std::string("SDL") + (driver != nullptr ? std::string(" ") + driver : std::string());
}

bool SdlSoundOutput::play(const PcmSound& sound, const SoundOutput::KeepPlaying& keepPlaying,
                          std::string& error) {
  const SdlThreadCleanup cleanup;
  if (!initialise()) {
    error = std::string("no audio driver: ") + SDL_GetError();
    return false;
  }
  SDL_AudioSpec wanted;
  SDL_zero(wanted);
  wanted.freq = sound.rate;
  wanted.format = sdlFormat(sound.encoding);
  wanted.channels = static_cast<Uint8>(sound.channels);
  wanted.samples = deviceFrames(sound.rate);
  SDL_AudioSpec device;
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &device, 0);
  if (id == 0) {
    error = std::string("cannot open the audio device: ") + SDL_GetError();
    return false;
  }
  if (SDL_QueueAudio(id, sound.samples.data(), static_cast<Uint32>(sound.samples.size())) != 0) {
    RTC_WARN(("not played: cannot queue the samples: %s", SDL_GetError()));
    SDL_CloseAudioDevice(id);
    return true;
  }
  SDL_PauseAudioDevice(id, 0);

  // The queue counts what SDL has not yet handed to the driver.
  const Uint32 frameBytes = sound.frameBytes();
  Uint32 queued = SDL_GetQueuedAudioSize(id);
  Uint64 progressAt = SDL_GetTicks64();
  bool cut = false;
  while (queued > 0) {
    if (!keepPlaying()) {
      cut = true;
      break;
    }
    if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_PLAYING ||
        SDL_GetTicks64() - progressAt > stallLimitMs) {
      RTC_WARN(("playback stopped with %u bytes not played", static_cast<unsigned>(queued)));
      break;
    }
    SDL_Delay(std::min<Uint32>(std::max<Uint32>(framesMs(queued / frameBytes, sound.rate), 1), 5));
    const Uint32 now = SDL_GetQueuedAudioSize(id);
    if (now < queued) {
      progressAt = SDL_GetTicks64();
    }
    queued = now;
  }
  if (queued == 0 && !cut) {
    // The driver still holds the last buffer SDL gave it, and one more.
    waitWhilePlaying(framesMs(2 * static_cast<Uint64>(device.samples), device.freq), keepPlaying);
  }
  SDL_CloseAudioDevice(id);
  return true;
}
