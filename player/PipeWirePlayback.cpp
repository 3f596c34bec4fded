#include "PipeWirePlayback.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// The graph quantum asked for, as a fraction of a second: a cycle the player
// misses is silence in the sound, so it is as long as a cut allows (the graph
// shortens it to its largest quantum or to what other streams ask): 20 ms
// lost samples under a parallel build, 10 ms under sanitizers.
const int quantaPerSecond = 10;
// Connecting, and a daemon that takes nothing for this long, are given up.
const std::chrono::seconds connectLimit(5);
const std::chrono::seconds stallLimit(5);
// Longest wait in the main loop between two questions to keepPlaying.
const int pollMs = 10;

spa_audio_format pipeWireFormat(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::U8:
      return SPA_AUDIO_FORMAT_U8;
    case SampleEncoding::S16LE:
      return SPA_AUDIO_FORMAT_S16_LE;
    case SampleEncoding::S32LE:
      return SPA_AUDIO_FORMAT_S32_LE;
    case SampleEncoding::F32LE:
      return SPA_AUDIO_FORMAT_F32_LE;
  }
  return SPA_AUDIO_FORMAT_UNKNOWN;
}

// Runs one round of `loop`, waiting at most `timeoutMs` for events.
bool iterate(pw_main_loop* loop, int timeoutMs) {
  return pw_loop_iterate(pw_main_loop_get_loop(loop), timeoutMs) >= 0;
}

// Makes the calling thread the main loop's own while it lives.
class LoopEntered {
 public:
  explicit LoopEntered(pw_main_loop* loop) : m_loop(pw_main_loop_get_loop(loop)) {
    pw_loop_enter(m_loop);
  }
  ~LoopEntered() { pw_loop_leave(m_loop); }
  LoopEntered(const LoopEntered&) = delete;
  LoopEntered& operator=(const LoopEntered&) = delete;

 private:
  pw_loop* m_loop;
};

// One sound on its way through a stream, shared with the stream's events.
struct Playing {
  pw_stream* stream = nullptr;
  const std::uint8_t* samples = nullptr;
  std::size_t total = 0;
  std::uint32_t frameBytes = 0;
  // Frames a buffer holds where the graph does not say, and the byte of a
  // silent sample.
  std::size_t quantumFrames = 0;
  std::uint8_t silence = 0;
  // Touched by the graph's thread only, once the stream is connected.
  std::size_t written = 0;
  bool draining = false;
  // When a sample was last queued, for the calling thread to see stalls.
  std::atomic<Clock::rep> progressAt{0};
  // Set by the main loop's events, in the calling thread.
  bool drained = false;
  pw_stream_state state = PW_STREAM_STATE_UNCONNECTED;
  std::string error;
};

void onStateChanged(void* data, pw_stream_state /*old*/, pw_stream_state state, const char* error) {
  Playing& playing = *static_cast<Playing*>(data);
  playing.state = state;
  if (state == PW_STREAM_STATE_ERROR) {
    playing.error = error != nullptr ? error : "stream error";
  }
}

// Runs in the graph's thread: fills one buffer with what the graph asks
// for this cycle and asks for the drain once the last sample is queued.
void onProcess(void* data) {
  Playing& playing = *static_cast<Playing*>(data);
  if (playing.draining) {
    return;
  }
  pw_buffer* const buffer = pw_stream_dequeue_buffer(playing.stream);
  if (buffer == nullptr) {
    return;
  }
  spa_data& plane = buffer->buffer->datas[0];
  if (plane.data == nullptr) {
    pw_stream_queue_buffer(playing.stream, buffer);
    return;
  }
  const std::size_t frames =
      std::min<std::size_t>(plane.maxsize / playing.frameBytes,
                            buffer->requested > 0 ? buffer->requested : playing.quantumFrames);
  const std::size_t size = frames * playing.frameBytes;
  const std::size_t bytes = std::min(size, playing.total - playing.written);
  std::uint8_t* const target = static_cast<std::uint8_t*>(plane.data);
  std::memcpy(target, playing.samples + playing.written, bytes);
  // A last buffer shorter than the cycle is lost when the stream drains:
  // silence fills it up.
  std::memset(target + bytes, playing.silence, size - bytes);
  plane.chunk->offset = 0;
  plane.chunk->stride = static_cast<std::int32_t>(playing.frameBytes);
  plane.chunk->size = static_cast<std::uint32_t>(size);
  buffer->size = frames;
  pw_stream_queue_buffer(playing.stream, buffer);
  playing.written += bytes;
  if (bytes > 0) {
    playing.progressAt = Clock::now().time_since_epoch().count();
  }
  if (playing.written == playing.total) {
    playing.draining = true;
    pw_stream_flush(playing.stream, true);
  }
}

void onDrained(void* data) { static_cast<Playing*>(data)->drained = true; }

const pw_stream_events& streamEvents() {
  static const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = onStateChanged;
    e.process = onProcess;
    e.drained = onDrained;
    return e;
  }();
  return events;
}

// Owns a stream and its listener; destroying it drops what the graph still
// holds of it.
class Stream {
 public:
  Stream(pw_core* core, pw_properties* properties, Playing& playing)
      : m_stream(pw_stream_new(core, "Speech", properties)), m_listener() {
    if (m_stream != nullptr) {
      pw_stream_add_listener(m_stream, &m_listener, &streamEvents(), &playing);
    }
  }
  ~Stream() {
    if (m_stream != nullptr) {
      spa_hook_remove(&m_listener);
      pw_stream_destroy(m_stream);
    }
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  pw_stream* get() const { return m_stream; }

 private:
  pw_stream* m_stream;
  spa_hook m_listener;
};

// The format of `sound` as the stream offers it; positions for mono and
// stereo, none for more channels.
spa_audio_info_raw formatOf(const PcmSound& sound) {
  spa_audio_info_raw info{};
  info.format = pipeWireFormat(sound.encoding);
  info.rate = static_cast<std::uint32_t>(sound.rate);
  info.channels = static_cast<std::uint32_t>(sound.channels);
  if (sound.channels == 1) {
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
  } else if (sound.channels == 2) {
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
  } else {
    info.flags = SPA_AUDIO_FLAG_UNPOSITIONED;
  }
  return info;
}

}  // namespace

// The main loop, the context on it and the connection to the daemon, with
// what the daemon has said about the connection.
struct PipeWirePlayback::Connection {
  pw_main_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  spa_hook coreListener{};
  int syncSeq = -1;
  bool synced = false;
  bool broken = false;
  std::string error;

  Connection() = default;
  ~Connection() {
    if (core != nullptr) {
      spa_hook_remove(&coreListener);
      pw_core_disconnect(core);
    }
    if (context != nullptr) {
      pw_context_destroy(context);
    }
    if (loop != nullptr) {
      pw_main_loop_destroy(loop);
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  static void onDone(void* data, std::uint32_t id, int seq) {
    Connection& connection = *static_cast<Connection*>(data);
    connection.synced = connection.synced || (id == PW_ID_CORE && seq == connection.syncSeq);
  }
  static void onError(void* data, std::uint32_t id, int /*seq*/, int res, const char* message) {
    Connection& connection = *static_cast<Connection*>(data);
    if (id == PW_ID_CORE && res == -EPIPE) {
      connection.broken = true;
      connection.error = message != nullptr ? message : std::strerror(-res);
    }
  }
  static const pw_core_events& events() {
    static const pw_core_events events = [] {
      pw_core_events e{};
      e.version = PW_VERSION_CORE_EVENTS;
      e.done = onDone;
      e.error = onError;
      return e;
    }();
    return events;
  }
};

PipeWirePlayback::PipeWirePlayback() : rtclog("PipeWirePlayback") { pw_init(nullptr, nullptr); }

PipeWirePlayback::~PipeWirePlayback() = default;

bool PipeWirePlayback::connect(std::string& error) {
  if (m_connection) {
    {
      const LoopEntered entered(m_connection->loop);
      iterate(m_connection->loop, 0);  // takes in what the daemon said meanwhile
    }
    if (!m_connection->broken) {
      return true;
    }
    m_connection.reset();
  }
  std::unique_ptr<Connection> connection(new Connection);
  connection->loop = pw_main_loop_new(nullptr);
  if (connection->loop != nullptr) {
    // The real-time configuration: the thread that fills the graph's cycles
    // gets a real-time priority where the system grants one.
    connection->context =
        pw_context_new(pw_main_loop_get_loop(connection->loop),
                       pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
  }
  if (connection->context == nullptr) {
    error = std::string("cannot make a context: ") + std::strerror(errno);
    return false;
  }
  connection->core = pw_context_connect(connection->context, nullptr, 0);
  if (connection->core == nullptr) {
    error = std::string("no daemon: ") + std::strerror(errno);
    return false;
  }
  pw_core_add_listener(connection->core, &connection->coreListener, &Connection::events(),
                       connection.get());
  // The daemon answers the first round trip once it has taken the client.
  const LoopEntered entered(connection->loop);
  connection->syncSeq = pw_core_sync(connection->core, PW_ID_CORE, 0);
  const Clock::time_point limit = Clock::now() + connectLimit;
  while (!connection->synced) {
    if (connection->broken || Clock::now() > limit || !iterate(connection->loop, pollMs)) {
      error = connection->broken ? connection->error : "the daemon does not answer";
      return false;
    }
  }
  m_connection = std::move(connection);
  return true;
}

PlayResult PipeWirePlayback::play(const PcmSound& sound,
                                  const SoundOutput::KeepPlaying& keepPlaying, std::string& error) {
  if (sound.rate <= 0 || sound.channels <= 0 ||
      sound.channels > static_cast<int>(SPA_AUDIO_MAX_CHANNELS)) {
    error = "sample format not supported";
    return PlayResult::SoundRefused;
  }
  if (!connect(error)) {
    return PlayResult::NoDevice;
  }
  const LoopEntered entered(m_connection->loop);
  Playing playing;
  playing.samples = sound.samples.data();
  playing.total = sound.samples.size();
  playing.frameBytes = sound.frameBytes();
  playing.quantumFrames = static_cast<std::size_t>(std::max(1, sound.rate / quantaPerSecond));
  playing.silence = sound.encoding == SampleEncoding::U8 ? 0x80 : 0;
  pw_properties* const properties =
      pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", nullptr);
  pw_properties_setf(properties, PW_KEY_NODE_LATENCY, "%zu/%d", playing.quantumFrames, sound.rate);
  const Stream stream(m_connection->core, properties, playing);
  if (stream.get() == nullptr) {
    error = std::string("cannot make a stream: ") + std::strerror(errno);
    return PlayResult::NoDevice;
  }
  playing.stream = stream.get();
  std::uint8_t podBuffer[1024];
  spa_pod_builder builder;
  spa_pod_builder_init(&builder, podBuffer, sizeof podBuffer);
  spa_audio_info_raw format = formatOf(sound);
  const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
  const int rc = pw_stream_connect(
      stream.get(), PW_DIRECTION_OUTPUT, PW_ID_ANY,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                   PW_STREAM_FLAG_RT_PROCESS),
      params, 1);
  if (rc < 0) {
    error = std::string("cannot connect a stream: ") + std::strerror(-rc);
    return PlayResult::NoDevice;
  }
  const Clock::time_point limit = Clock::now() + connectLimit;
  while (playing.state != PW_STREAM_STATE_PAUSED && playing.state != PW_STREAM_STATE_STREAMING) {
    if (playing.state == PW_STREAM_STATE_ERROR || m_connection->broken || Clock::now() > limit ||
        !iterate(m_connection->loop, pollMs)) {
      error = playing.state == PW_STREAM_STATE_ERROR ? playing.error
              : m_connection->broken                 ? m_connection->error
                                                     : "the daemon does not open the stream";
      return PlayResult::NoDevice;
    }
  }

  playing.progressAt = Clock::now().time_since_epoch().count();
  while (!playing.drained) {
    if (!keepPlaying()) {
      break;  // the stream's end drops what the graph holds
    }
    if (playing.state == PW_STREAM_STATE_ERROR || m_connection->broken) {
      RTC_WARN(("playback stopped: %s",
                (m_connection->broken ? m_connection->error : playing.error).c_str()));
      break;
    }
    if (Clock::now() - Clock::time_point(Clock::duration(playing.progressAt)) > stallLimit) {
      RTC_WARN(("playback stopped: the daemon takes no samples"));
      break;
    }
    if (!iterate(m_connection->loop, pollMs)) {
      RTC_WARN(("playback stopped: the main loop failed"));
      break;
    }
  }
  return PlayResult::Played;
}
