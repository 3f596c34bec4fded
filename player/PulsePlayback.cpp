#include "PulsePlayback.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// What the stream asks the server to hold. The server keeps about half of it
// in the sink (what a cut may still let through on a sink that cannot take
// samples back) and the rest queued, which rides out the moments a busy
// machine leaves the player or the server without the processor: 40 ms lost
// samples under a parallel build.
const pa_usec_t bufferUsec = 500000;
const pa_usec_t requestUsec = 50000;
// Connecting, and a server that takes nothing for this long, are given up.
const std::chrono::seconds connectLimit(5);
const std::chrono::seconds stallLimit(5);
// Longest wait in the main loop between two questions to keepPlaying.
const int pollMs = 10;

pa_sample_format_t pulseFormat(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::U8:
      return PA_SAMPLE_U8;
    case SampleEncoding::S16LE:
      return PA_SAMPLE_S16LE;
    case SampleEncoding::S32LE:
      return PA_SAMPLE_S32LE;
    case SampleEncoding::F32LE:
      return PA_SAMPLE_FLOAT32LE;
  }
  return PA_SAMPLE_INVALID;
}

void onDrained(pa_stream* /*stream*/, int success, void* userdata) {
  *static_cast<int*>(userdata) = success ? 1 : -1;
}

// Owns a stream; disconnecting it drops what the server still holds of it.
class Stream {
 public:
  explicit Stream(pa_stream* stream) : m_stream(stream) {}
  ~Stream() {
    if (m_stream != nullptr) {
      if (pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        pa_stream_disconnect(m_stream);
      }
      pa_stream_unref(m_stream);
    }
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  pa_stream* get() const { return m_stream; }

 private:
  pa_stream* m_stream;
};

}  // namespace

PulsePlayback::PulsePlayback() : m_loop(nullptr), m_context(nullptr), rtclog("PulsePlayback") {}

PulsePlayback::~PulsePlayback() { disconnect(); }

void PulsePlayback::disconnect() {
  if (m_context != nullptr) {
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
  }
  if (m_loop != nullptr) {
    pa_mainloop_free(m_loop);
    m_loop = nullptr;
  }
}

bool PulsePlayback::iterate(int timeoutMs) {
  return pa_mainloop_prepare(m_loop, timeoutMs * 1000) >= 0 && pa_mainloop_poll(m_loop) >= 0 &&
         pa_mainloop_dispatch(m_loop) >= 0;
}

bool PulsePlayback::connect(std::string& error) {
  if (m_context != nullptr) {
    iterate(0);  // takes in what the server said meanwhile (it may be gone)
    if (pa_context_get_state(m_context) == PA_CONTEXT_READY) {
      return true;
    }
    disconnect();
  }
  m_loop = pa_mainloop_new();
  m_context = pa_context_new(pa_mainloop_get_api(m_loop), "Quelvox");
  if (m_context == nullptr ||
      pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    error =
        m_context == nullptr ? "cannot make a context" : pa_strerror(pa_context_errno(m_context));
    disconnect();
    return false;
  }
  const Clock::time_point limit = Clock::now() + connectLimit;
  pa_context_state_t state;
  while ((state = pa_context_get_state(m_context)) != PA_CONTEXT_READY) {
    if (!PA_CONTEXT_IS_GOOD(state) || Clock::now() > limit || !iterate(pollMs)) {
      error = PA_CONTEXT_IS_GOOD(state) ? "the server does not answer"
                                        : pa_strerror(pa_context_errno(m_context));
      disconnect();
      return false;
    }
  }
  return true;
}

PlayResult PulsePlayback::streamRefused(std::string& error) {
  const int code = pa_context_errno(m_context);
  error = pa_strerror(code);
  // The server is there; what it found wrong is the stream's format.
  return code == PA_ERR_INVALID || code == PA_ERR_NOTSUPPORTED ? PlayResult::SoundRefused
                                                               : PlayResult::NoDevice;
}

PlayResult PulsePlayback::play(const PcmSound& sound, const SoundOutput::KeepPlaying& keepPlaying,
                               std::string& error) {
  pa_sample_spec spec;
  spec.format = pulseFormat(sound.encoding);
  spec.rate = static_cast<std::uint32_t>(sound.rate);
  spec.channels = static_cast<std::uint8_t>(sound.channels);
  if (!pa_sample_spec_valid(&spec)) {
    error = "sample format not supported";
    return PlayResult::SoundRefused;
  }
  if (!connect(error)) {
    return PlayResult::NoDevice;
  }
  const Stream stream(pa_stream_new(m_context, "Speech", &spec, nullptr));
  if (stream.get() == nullptr) {
    return streamRefused(error);
  }
  pa_buffer_attr buffer;
  buffer.maxlength = static_cast<std::uint32_t>(-1);
  buffer.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(bufferUsec, &spec));
  buffer.prebuf = static_cast<std::uint32_t>(-1);
  buffer.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(requestUsec, &spec));
  buffer.fragsize = static_cast<std::uint32_t>(-1);
  if (pa_stream_connect_playback(stream.get(), nullptr, &buffer, PA_STREAM_ADJUST_LATENCY, nullptr,
                                 nullptr) < 0) {
    return streamRefused(error);
  }
  const Clock::time_point limit = Clock::now() + connectLimit;
  pa_stream_state_t state;
  while ((state = pa_stream_get_state(stream.get())) != PA_STREAM_READY) {
    if (!PA_STREAM_IS_GOOD(state)) {
      return streamRefused(error);
    }
    if (Clock::now() > limit || !iterate(pollMs)) {
      error = "the server does not open the stream";
      return PlayResult::NoDevice;
    }
  }

  const std::uint8_t* const samples = sound.samples.data();
  const std::size_t total = sound.samples.size();
  std::size_t written = 0;
  int drained = 0;  // 1 when the server has played everything, -1 on failure
  pa_operation* drain = nullptr;
  Clock::time_point progressAt = Clock::now();
  while (drained == 0) {
    if (!keepPlaying()) {
      break;  // the stream's end drops what the server holds
    }
    if (pa_stream_get_state(stream.get()) != PA_STREAM_READY) {
      RTC_WARN(("playback stopped: %s", pa_strerror(pa_context_errno(m_context))));
      break;
    }
    if (written < total) {
      const std::size_t room = pa_stream_writable_size(stream.get());
      if (room > 0 && room != static_cast<std::size_t>(-1)) {
        const std::size_t piece = std::min(room, total - written);
        if (pa_stream_write(stream.get(), samples + written, piece, nullptr, 0, PA_SEEK_RELATIVE) <
            0) {
          RTC_WARN(("playback stopped: %s", pa_strerror(pa_context_errno(m_context))));
          break;
        }
        written += piece;
        progressAt = Clock::now();
        continue;
      }
    } else if (drain == nullptr) {
      drain = pa_stream_drain(stream.get(), onDrained, &drained);
      progressAt = Clock::now();
    }
    if (Clock::now() - progressAt > stallLimit) {
      RTC_WARN(("playback stopped: the server takes no samples"));
      break;
    }
    if (!iterate(pollMs)) {
      RTC_WARN(("playback stopped: the connection to the server failed"));
      break;
    }
  }
  if (drained < 0) {
    RTC_WARN(("the server could not play the sound to its end"));
  }
  if (drain != nullptr) {
    pa_operation_cancel(drain);
    pa_operation_unref(drain);
  }
  return PlayResult::Played;
}
