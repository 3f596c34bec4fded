#include "AlsaPlayback.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// What the device holds: as much as the drain at the end may block (a stop
// may take 200 ms), which rides out the moments a busy machine leaves the
// player without the processor (40 ms lost samples under a parallel build).
const unsigned int bufferUsec = 200000;
// A device that takes nothing for this long is given up.
const std::chrono::seconds stallLimit(5);
// Longest wait for room in the device between two questions to keepPlaying.
const int pollMs = 10;

snd_pcm_format_t alsaFormat(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::U8:
      return SND_PCM_FORMAT_U8;
    case SampleEncoding::S16LE:
      return SND_PCM_FORMAT_S16_LE;
    case SampleEncoding::S32LE:
      return SND_PCM_FORMAT_S32_LE;
    case SampleEncoding::F32LE:
      return SND_PCM_FORMAT_FLOAT_LE;
  }
  return SND_PCM_FORMAT_UNKNOWN;
}

void logAlsaMessage(const char* file, int line, const char* function, int err, const char* format,
                    ...) {
  static RTC::Logger rtclog("ALSA");
  char message[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (err != 0) {
    RTC_INFO(("%s:%d:(%s) %s: %s", file, line, function, message, snd_strerror(err)));
  } else {
    RTC_INFO(("%s:%d:(%s) %s", file, line, function, message));
  }
}

class Pcm {
 public:
  Pcm() : m_pcm(nullptr) {}
  ~Pcm() {
    if (m_pcm != nullptr) {
      snd_pcm_close(m_pcm);
    }
  }
  Pcm(const Pcm&) = delete;
  Pcm& operator=(const Pcm&) = delete;
  snd_pcm_t** out() { return &m_pcm; }
  snd_pcm_t* get() const { return m_pcm; }

 private:
  snd_pcm_t* m_pcm;
};

}  // namespace

AlsaPlayback::AlsaPlayback() : rtclog("AlsaPlayback") { snd_lib_error_set_handler(logAlsaMessage); }

PlayResult AlsaPlayback::play(const PcmSound& sound, const SoundOutput::KeepPlaying& keepPlaying,
                              std::string& error) {
  Pcm pcm;
  // Not blocking, so that a busy device refuses instead of holding the call.
  int rc = snd_pcm_open(pcm.out(), "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (rc < 0) {
    error = std::string("default device: ") + snd_strerror(rc);
    return PlayResult::NoDevice;
  }
  rc = snd_pcm_set_params(pcm.get(), alsaFormat(sound.encoding), SND_PCM_ACCESS_RW_INTERLEAVED,
                          static_cast<unsigned int>(sound.channels),
                          static_cast<unsigned int>(sound.rate), 1, bufferUsec);
  if (rc < 0) {
    error = std::string("cannot set the sound's format: ") + snd_strerror(rc);
    return PlayResult::SoundRefused;
  }

  const std::uint32_t frameBytes = sound.frameBytes();
  const snd_pcm_uframes_t total = sound.samples.size() / frameBytes;
  snd_pcm_uframes_t done = 0;
  Clock::time_point progressAt = Clock::now();
  while (done < total) {
    if (!keepPlaying()) {
      snd_pcm_drop(pcm.get());
      return PlayResult::Played;
    }
    const snd_pcm_sframes_t n =
        snd_pcm_writei(pcm.get(), sound.samples.data() + done * frameBytes, total - done);
    if (n > 0) {
      done += static_cast<snd_pcm_uframes_t>(n);
      progressAt = Clock::now();
    } else if (n == -EAGAIN || n == 0) {
      if (Clock::now() - progressAt > stallLimit) {
        RTC_WARN(("playback stopped: the device takes no samples"));
        snd_pcm_drop(pcm.get());
        return PlayResult::Played;
      }
      snd_pcm_wait(pcm.get(), pollMs);
    } else if ((rc = snd_pcm_recover(pcm.get(), static_cast<int>(n), 1)) < 0) {
      RTC_WARN(("playback stopped: %s", snd_strerror(rc)));
      return PlayResult::Played;
    }
  }
  // The device's buffer holds at most 200 ms, so a blocking drain still ends
  // within the time a stop may take.
  snd_pcm_nonblock(pcm.get(), 0);
  rc = snd_pcm_drain(pcm.get());
  if (rc < 0) {
    RTC_WARN(("the device could not play the sound to its end: %s", snd_strerror(rc)));
  }
  return PlayResult::Played;
}
