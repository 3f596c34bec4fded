// SdlSoundOutput against a real PulseAudio server on a private socket: the
// null sink's monitor must carry every sample of the image, the tail
// included, by the time play() has returned.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "SdlSoundOutput.h"
#include "WaveImages.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace {

using testing_support::ChildProcess;
using testing_support::TempDir;
using testing_support::waitFor;

const int kRate = 22050;
const char kSink[] = "quelvox_test";

// A PulseAudio server with one null sink, reachable only through a socket in
// its own runtime directory; stopped by pid when the object goes.
class PulseServer {
 public:
  PulseServer() : m_socket(m_runtime.file("native")) {
    ChildProcess::Options options;
    options.environment = environment();
    m_process.reset(new ChildProcess(
        {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm",
         "--use-pid-file=no", "--system=no", "--log-target=stderr", "-L",
         "module-native-protocol-unix socket=" + m_socket + " auth-anonymous=1", "-L",
         std::string("module-null-sink sink_name=") + kSink + " rate=" + std::to_string(kRate) +
             " channels=1 format=s16le norewinds=1"},
        options));
  }
  ~PulseServer() {
    m_process->signal(SIGTERM);
    m_process->wait();
  }

  /// "unix:<socket>", the form PULSE_SERVER and --server take.
  std::string server() const { return "unix:" + m_socket; }

  /// Runs a client program to its end and returns its standard output.
  std::string run(std::vector<std::string> argv) const {
    ChildProcess::Options options;
    options.environment = environment();
    ChildProcess client(argv, options);
    client.wait();
    return client.output();
  }

  /// Answers requests, or false after `timeout`.
  bool waitUntilReady() {
    return waitFor([this] {
      return m_process->running() && !run({"pactl", "--server=" + server(), "info"}).empty();
    });
  }

  std::vector<std::string> environment() const {
    return {"HOME=" + m_runtime.path(), "XDG_RUNTIME_DIR=" + m_runtime.path(),
            "PULSE_RUNTIME_PATH=" + m_runtime.path()};
  }

  std::string errors() { return m_process->errors(); }

 private:
  TempDir m_runtime;
  std::string m_socket;
  std::unique_ptr<ChildProcess> m_process;
};

TEST(SdlSoundOutputPulse, SinkCarriesEverySampleBeforePlayReturns) {
  PulseServer pulse;
  ASSERT_TRUE(pulse.waitUntilReady()) << pulse.errors();

  ChildProcess::Options options;
  options.environment = pulse.environment();
  ChildProcess recorder(
      {"parec", "--server=" + pulse.server(), std::string("--device=") + kSink + ".monitor",
       "--format=s16le", "--rate=" + std::to_string(kRate), "--channels=1", "--raw"},
      options);
  ASSERT_TRUE(waitFor([&] {
    return !pulse.run({"pactl", "--server=" + pulse.server(), "list", "short", "source-outputs"})
                .empty();
  })) << recorder.errors();

  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  setenv("PULSE_SERVER", pulse.server().c_str(), 1);
  setenv("PULSE_SINK", kSink, 1);
  const std::string samples = test_waves::rampSamples(kRate * 4 / 10, 1);
  const std::string image = test_waves::waveImage(samples, kRate, 1);
  {
    SdlSoundOutput output;
    output.play(image.data(), static_cast<std::uint32_t>(image.size()));
  }

  // What the sink rendered before play() returned is on its way to parec; a
  // cut tail would be followed by silence and never arrive.
  const bool recorded =
      waitFor([&] { return recorder.output().find(samples) != std::string::npos; });
  recorder.signal(SIGINT);
  recorder.wait();
  EXPECT_TRUE(recorded) << "recorded " << recorder.output().size() << " bytes";
}

}  // namespace
