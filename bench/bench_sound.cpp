// The wave player's sound output against paplay, on null sinks of a private
// PulseAudio server and of a private PipeWire (through its PulseAudio
// service, its own protocol, and SDL's PipeWire driver for comparison):
// from the start of a play to the first sample at the sink, from the last
// sample at the sink to the end of the play, and the gap between two sounds
// played one right after the other. The sink's monitor is recorded with
// 2 ms of latency; a sample's time at the sink is the arrival of the chunk
// that holds it, less the samples after it in that chunk. Prints medians and
// 95th percentiles in milliseconds; no pass or fail.
//
// Usage: bench_sound [PLAYS]   (50 by default)
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DeviceSoundOutput.h"
#include "SdlSoundOutput.h"
#include "SoundDevices.h"
#include "WaveImage.h"
#include "WaveImages.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_sound::kRate;
using test_sound::kSink;

const int kSoundMs = 300;

// Samples of which none is zero, so that silence shows where a sound ends.
std::string toneSamples(int frames) {
  std::string samples;
  for (int i = 0; i < frames; ++i) {
    const int value = (i / 20) % 2 == 0 ? 6000 + i % 20 : -6000 - i % 20;
    samples += static_cast<char>(value & 0xFF);
    samples += static_cast<char>((value >> 8) & 0xFF);
  }
  return samples;
}

// parec on the sink's monitor, each chunk noted with its time of arrival.
class TimedRecorder {
 public:
  explicit TimedRecorder(const std::vector<std::string>& environment) {
    int out[2];
    if (pipe(out) != 0) std::abort();
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      for (const std::string& setting : environment) putenv(strdup(setting.c_str()));
      execlp("parec", "parec", ("--device=" + std::string(kSink) + ".monitor").c_str(),
             "--format=s16le", ("--rate=" + std::to_string(kRate)).c_str(), "--channels=1", "--raw",
             "--latency-msec=2", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    m_fd = out[0];
    m_reader = std::thread([this] { read(); });
  }
  ~TimedRecorder() {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    m_reader.join();
    close(m_fd);
  }

  // Frames recorded so far.
  std::size_t frames() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes.size() / 2;
  }
  // Waits until `frames` have been recorded (at most 5 s).
  void waitFor(std::size_t frames) {
    for (int i = 0; i < 500 && this->frames() < frames; ++i) std::this_thread::sleep_for(10ms);
  }
  bool silent(std::size_t frame) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes[2 * frame] == 0 && m_bytes[2 * frame + 1] == 0;
  }
  // The first frame from `from` on that is not silent; frames() when none is.
  std::size_t firstSound(std::size_t from) {
    const std::size_t end = frames();
    while (from < end && silent(from)) ++from;
    return from;
  }
  // When `frame` was at the sink.
  Clock::time_point timeOf(std::size_t frame) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& chunk : m_chunks) {
      if (chunk.second / 2 > frame) {
        return chunk.first -
               std::chrono::microseconds((chunk.second / 2 - frame - 1) * 1000000 / kRate);
      }
    }
    return Clock::time_point::max();
  }

 private:
  void read() {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
      const Clock::time_point now = Clock::now();
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bytes.append(buffer, static_cast<std::size_t>(n));
      m_chunks.emplace_back(now, m_bytes.size());
    }
  }

  pid_t m_pid;
  int m_fd;
  std::thread m_reader;
  std::mutex m_mutex;
  std::string m_bytes;
  std::vector<std::pair<Clock::time_point, std::size_t>> m_chunks;
};

struct Figures {
  std::vector<double> first, tail, total, gap;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string summary(std::vector<double> values) {
  if (values.empty()) return "-";
  std::sort(values.begin(), values.end());
  char text[64];
  std::snprintf(text, sizeof text, "%.1f / %.1f", values[values.size() / 2],
                values[std::min(values.size() - 1, values.size() * 95 / 100)]);
  return text;
}

// Plays the sound once through `play`, measured on `recorder`.
void measureOne(TimedRecorder& recorder, std::size_t frames, const std::function<void()>& play,
                Figures& figures) {
  std::this_thread::sleep_for(50ms);
  const std::size_t from = recorder.frames();
  const Clock::time_point start = Clock::now();
  play();
  const Clock::time_point end = Clock::now();
  recorder.waitFor(recorder.frames() + static_cast<std::size_t>(kRate) / 10);
  const std::size_t first = recorder.firstSound(from);
  if (first + frames > recorder.frames()) {
    std::printf("  (a play left no sound)\n");
    return;
  }
  figures.first.push_back(ms(recorder.timeOf(first) - start));
  const Clock::time_point lastEnd =
      recorder.timeOf(first + frames - 1) + std::chrono::microseconds(1000000 / kRate);
  figures.tail.push_back(ms(end - lastEnd));
  figures.total.push_back(ms(end - start));
}

// Plays the sound twice in a row; the silence between the two at the sink.
void measureGap(TimedRecorder& recorder, std::size_t frames, const std::function<void()>& play,
                Figures& figures) {
  std::this_thread::sleep_for(50ms);
  const std::size_t from = recorder.frames();
  play();
  play();
  recorder.waitFor(recorder.frames() + static_cast<std::size_t>(kRate) / 10);
  const std::size_t second = recorder.firstSound(recorder.firstSound(from) + frames);
  if (second + frames > recorder.frames()) return;
  figures.gap.push_back(static_cast<double>(second - recorder.firstSound(from) - frames) * 1000.0 /
                        kRate);
}

void row(const char* server, const char* player, const Figures& f) {
  std::printf("| %-10s | %-28s | %13s | %13s | %15s | %13s |\n", server, player,
              summary(f.first).c_str(), summary(f.tail).c_str(), summary(f.total).c_str(),
              summary(f.gap).c_str());
  std::fflush(stdout);
}

// One of our players on a server: the sound output under SDL_AUDIODRIVER
// `driver`, or SDL's own driver of that name alone.
struct Player {
  const char* driver;
  const char* name;
  bool sdlAlone;
};

void bench(const char* serverName, test_sound::RecordedServer& server, int plays,
           const std::vector<Player>& players) {
  std::string why;
  if (!server.start(why)) {
    std::printf("| %-10s | not started: %s\n", serverName, why.c_str());
    return;
  }
  std::vector<std::string> environment = server.environment();
  for (const std::string& setting : environment) putenv(strdup(setting.c_str()));
  TimedRecorder recorder(environment);
  recorder.waitFor(static_cast<std::size_t>(kRate) / 5);

  const std::string samples = toneSamples(kRate * kSoundMs / 1000);
  const std::string image = test_waves::waveImage(samples, kRate, 1);
  const std::size_t frames = samples.size() / 2;
  testing_support::TempDir dir;
  const std::string file = dir.write("tone.wav", image);

  Figures paplay;
  const auto runPaplay = [&] {
    testing_support::ChildProcess::Options options;
    options.environment = environment;
    testing_support::ChildProcess process({"paplay", file}, options);
    process.wait();
  };
  for (int i = 0; i < plays; ++i) measureOne(recorder, frames, runPaplay, paplay);
  for (int i = 0; i < plays / 5; ++i) measureGap(recorder, frames, runPaplay, paplay);
  row(serverName, "paplay (start / exit)", paplay);

  PcmSound sound;
  std::string reason;
  if (!loadWaveSamples(image.data(), static_cast<std::uint32_t>(image.size()), sound, reason)) {
    std::printf("| %-10s | the sound does not load: %s\n", serverName, reason.c_str());
    return;
  }
  for (const Player& player : players) {
    setenv("SDL_AUDIODRIVER", player.driver, 1);
    DeviceSoundOutput output("bench_sound", "");
    SdlSoundOutput sdl;
    const auto runOurs = [&] {
      std::string error;
      if (!player.sdlAlone) {
        output.play(image.data(), static_cast<std::uint32_t>(image.size()));
      } else if (sdl.play(
                     sound, [] { return true; }, error) != PlayResult::Played) {
        std::printf("  (SDL: %s)\n", error.c_str());
      }
    };
    Figures ours;
    for (int i = 0; i < plays; ++i) measureOne(recorder, frames, runOurs, ours);
    for (int i = 0; i < plays / 5; ++i) measureGap(recorder, frames, runOurs, ours);
    row(serverName, player.name, ours);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int plays = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  std::printf(
      "A %d ms sound at %d Hz mono, %d plays (gaps: %d pairs); median / 95th "
      "percentile, ms\n\n",
      kSoundMs, kRate, plays, plays / 5);
  std::printf("| %-10s | %-28s | %13s | %13s | %15s | %13s |\n", "server", "player", "start->first",
              "last->end", "start->end", "gap of two");
  std::printf(
      "|------------|------------------------------|---------------|---------------|--"
      "---------------|---------------|\n");
  {
    test_sound::PulseAudioServer pulse;
    bench("PulseAudio", pulse, plays, {{"pulseaudio", "Quelvox sound (libpulse)", false}});
  }
  {
    test_sound::PipeWireServer pipewire(false);
    bench("PipeWire", pipewire, plays,
          {{"pulseaudio", "Quelvox sound (libpulse)", false},
           {"pipewire", "Quelvox sound (libpipewire)", false},
           {"pipewire", "SDL's pipewire driver alone", true}});
  }
  return 0;
}
