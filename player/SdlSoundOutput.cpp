#include "SdlSoundOutput.h"

#include <SDL.h>

#include <algorithm>

#include "SdlThreadCleanup.h"

namespace {

// Frames of the device buffer for `rate`: the largest power of two that
// lasts at most 100 ms. SDL's thread fills one buffer at a time, so on a
// busy machine shorter ones (20 ms here before) run dry in the middle of a
// sound; the end waits two of them, a cut closes the device at once.
Uint16 deviceFrames(int rate) {
  Uint16 frames = 1;
  while (frames < 0x4000 && static_cast<long>(frames) * 2 * 10 <= rate) {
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

PlayResult SdlSoundOutput::play(const PcmSound& sound, const SoundOutput::KeepPlaying& keepPlaying,
                                std::string& error) {
  const SdlThreadCleanup cleanup;
  if (!initialise()) {
    error = std::string("no audio driver: ") + SDL_GetError();
    return PlayResult::NoDevice;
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
    return PlayResult::NoDevice;
  }
  if (SDL_QueueAudio(id, sound.samples.data(), static_cast<Uint32>(sound.samples.size())) != 0) {
    RTC_WARN(("not played: cannot queue the samples: %s", SDL_GetError()));
    SDL_CloseAudioDevice(id);
    return PlayResult::Played;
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
  return PlayResult::Played;
}
