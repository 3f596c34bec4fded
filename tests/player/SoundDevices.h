// Sound devices that tests set up for themselves, each private to the test:
// a PulseAudio server (also as ALSA's default device), a PipeWire server
// with its PulseAudio service, and SDL's disk driver. Each says which
// environment a player needs to play on it and what it has played. Servers
// are stopped by process id with the object.
#ifndef TESTS_PLAYER_SOUNDDEVICES_H
#define TESTS_PLAYER_SOUNDDEVICES_H

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "WaveImages.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace test_sound {

using testing_support::ChildProcess;
using testing_support::TempDir;
using testing_support::waitFor;

/// The one format every device is set up for: what it plays of a sound in
/// this format is the sound's samples unchanged.
const int kRate = 22050;
const char kSink[] = "quelvox_test";

class SoundDevice {
 public:
  virtual ~SoundDevice() = default;
  /// Ready to play; false with the reason in `why`.
  virtual bool start(std::string& why) = 0;
  /// "NAME=value" settings under which a player plays on this device.
  virtual std::vector<std::string> environment() const = 0;
  /// What the device has played, from its first sound on, as raw samples.
  virtual std::string played() = 0;
};

/// Runs a program to its end with `environment` added; its standard output.
inline std::string runToEnd(const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment) {
  ChildProcess::Options options;
  options.environment = environment;
  ChildProcess program(argv, options);
  program.wait();
  return program.output();
}

/// A sound server with a null sink `kSink` in kRate mono s16le, recorded
/// from its monitor by parec.
class RecordedServer : public SoundDevice {
 public:
  ~RecordedServer() override {
    if (m_recorder) {
      m_recorder->signal(SIGINT);
      m_recorder->wait();
    }
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
      (*it)->signal(SIGTERM);
      (*it)->wait();
    }
  }

  std::vector<std::string> environment() const override {
    std::vector<std::string> environment = serverEnvironment();
    environment.push_back("PULSE_SERVER=" + server());
    environment.push_back(std::string("PULSE_SINK=") + kSink);
    return environment;
  }

  std::string played() override { return test_waves::fromFirstSound(m_recorder->output()); }

 protected:
  // The environment of the server's own processes and of its clients; a
  // session bus, where one is started, is private to them too.
  std::vector<std::string> serverEnvironment() const {
    return {"HOME=" + m_runtime.path(), "XDG_RUNTIME_DIR=" + m_runtime.path(),
            "PULSE_RUNTIME_PATH=" + m_runtime.path() + "/pulse",
            "XDG_CONFIG_HOME=" + m_runtime.path() + "/config",
            "DBUS_SESSION_BUS_ADDRESS=" + sessionBus()};
  }
  std::string sessionBus() const { return "unix:path=" + m_runtime.path() + "/bus"; }
  std::string server() const { return "unix:" + m_runtime.path() + "/pulse/native"; }

  void launch(const std::vector<std::string>& argv) {
    ChildProcess::Options options;
    options.environment = serverEnvironment();
    m_processes.emplace_back(new ChildProcess(argv, options));
    m_names.push_back(argv.front());
  }
  std::string pactl(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {"pactl", "--server=" + server()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runToEnd(argv, serverEnvironment());
  }
  // Waits until `condition` holds; false with `why` set to `failure` and the
  // reason. A server process that ends stops the wait at once: it is the
  // reason, named first.
  bool ready(const std::function<bool()>& condition, const std::string& failure, std::string& why) {
    bool ended = false;
    if (waitFor([&] { return (ended = anyEnded()) || condition(); }, std::chrono::seconds(30)) &&
        !ended) {
      return true;
    }
    why = failure + ": " + errors();
    return false;
  }
  // Waits for the server, then for the sink, and starts the recorder.
  bool record(std::string& why) {
    if (!ready([this] { return !pactl({"info"}).empty(); }, "the server does not answer", why) ||
        !ready(
            [this] {
              return pactl({"list", "short", "sinks"}).find(kSink) != std::string::npos;
            },
            "no sink " + std::string(kSink), why)) {
      return false;
    }
    ChildProcess::Options options;
    options.environment = serverEnvironment();
    m_recorder.reset(new ChildProcess(
        {"parec", "--server=" + server(), std::string("--device=") + kSink + ".monitor",
         "--format=s16le", "--rate=" + std::to_string(kRate), "--channels=1", "--raw",
         "--latency-msec=50"},
        options));
    if (!ready(
            [this] {
              return !pactl({"list", "short", "source-outputs"}).empty();
            },
            "parec does not record", why)) {
      why += m_recorder->errors();
      return false;
    }
    return true;
  }

  TempDir m_runtime;

 private:
  bool anyEnded() {
    for (const auto& process : m_processes) {
      if (!process->running()) return true;
    }
    return false;
  }
  // What the server processes wrote, each under its name; those that have
  // ended come first, with their exit status.
  std::string errors() {
    std::string ended;
    std::string running;
    for (std::size_t i = 0; i < m_processes.size(); ++i) {
      ChildProcess& process = *m_processes[i];
      if (!process.running()) {
        ended += m_names[i] + " ended with status " + std::to_string(process.wait()) + ": " +
                 process.errors() + "\n";
      } else if (!process.errors().empty()) {
        running += m_names[i] + ": " + process.errors() + "\n";
      }
    }
    return ended + running;
  }

  std::vector<std::unique_ptr<ChildProcess>> m_processes;
  std::vector<std::string> m_names;
  std::unique_ptr<ChildProcess> m_recorder;
};

/// A PulseAudio server. `sdlDriver`, when given, is what SDL_AUDIODRIVER
/// says to players. For "alsa", ALSA's default device is this server through
/// ALSA's PulseAudio plugin (a ~/.asoundrc in the server's HOME), so that
/// ALSA too plays in real time and a tail it drops never reaches the sink.
class PulseAudioServer : public RecordedServer {
 public:
  explicit PulseAudioServer(std::string sdlDriver = "") : m_sdlDriver(std::move(sdlDriver)) {}

  bool start(std::string& why) override {
    if (m_sdlDriver == "alsa") {
      m_runtime.write(".asoundrc",
                      "pcm.!default {\n  type pulse\n}\nctl.!default {\n  type pulse\n}\n");
    }
    launch({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm",
            "--use-pid-file=no", "--system=no", "--log-target=stderr", "-L",
            "module-native-protocol-unix socket=" + m_runtime.path() +
                "/pulse/native auth-anonymous=1",
            "-L",
            std::string("module-null-sink sink_name=") + kSink + " rate=" + std::to_string(kRate) +
                " channels=1 format=s16le norewinds=1"});
    return record(why);
  }

  std::vector<std::string> environment() const override {
    std::vector<std::string> environment = RecordedServer::environment();
    if (!m_sdlDriver.empty()) environment.push_back("SDL_AUDIODRIVER=" + m_sdlDriver);
    return environment;
  }

 private:
  std::string m_sdlDriver;
};

/// PipeWire with WirePlumber (which needs a session bus: a dbus-daemon of
/// its own) and its PulseAudio service; the graph runs at
/// kRate, so that nothing is resampled, and `kSink` is the default sink.
/// `nativeClients` makes environment() point players at PipeWire's own
/// protocol (SDL_AUDIODRIVER=pipewire) instead of the PulseAudio service.
class PipeWireServer : public RecordedServer {
 public:
  explicit PipeWireServer(bool nativeClients) : m_nativeClients(nativeClients) {}

  bool start(std::string& why) override {
    std::filesystem::create_directories(m_runtime.file("config/pipewire/pipewire.conf.d"));
    m_runtime.write("config/pipewire/pipewire.conf.d/rate.conf",
                    "context.properties = {\n  default.clock.rate = " + std::to_string(kRate) +
                        "\n  default.clock.allowed-rates = [ " + std::to_string(kRate) + " ]\n}\n");
    // No Bluetooth: its monitor wants logind, and WirePlumber ends where
    // there is none (a system without systemd, a container).
    std::filesystem::create_directories(m_runtime.file("config/wireplumber/bluetooth.lua.d"));
    m_runtime.write("config/wireplumber/bluetooth.lua.d/80-off.lua",
                    "bluez_monitor.enabled = false\n");
    launch({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + sessionBus()});
    if (!ready([this] { return std::filesystem::exists(m_runtime.file("bus")); },
               "dbus-daemon does not start", why)) {
      return false;
    }
    launch({"pipewire"});
    // Its clients give up at once when the daemon is not there yet.
    if (!ready([this] { return std::filesystem::exists(m_runtime.file("pipewire-0")); },
               "pipewire does not start", why)) {
      return false;
    }
    launch({"wireplumber"});
    launch({"pipewire-pulse"});
    if (!ready([this] { return !pactl({"info"}).empty(); }, "pipewire-pulse does not answer",
               why)) {
      return false;
    }
    pactl({"load-module", "module-null-sink", std::string("sink_name=") + kSink,
           "rate=" + std::to_string(kRate), "channels=1", "format=s16le"});
    if (!record(why)) return false;
    // Native clients play to the default that WirePlumber keeps.
    pactl({"set-default-sink", kSink});
    return ready([this] { return pactl({"get-default-sink"}) == std::string(kSink) + "\n"; },
                 "no default sink " + std::string(kSink), why);
  }

  std::vector<std::string> environment() const override {
    std::vector<std::string> environment = RecordedServer::environment();
    environment.push_back(std::string("SDL_AUDIODRIVER=") +
                          (m_nativeClients ? "pipewire" : "pulseaudio"));
    return environment;
  }

 private:
  bool m_nativeClients;
};

/// SDL's disk driver, writing to a file.
class DiskDevice : public SoundDevice {
 public:
  bool start(std::string& /*why*/) override { return true; }
  std::vector<std::string> environment() const override {
    return {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + m_dir.file("device.raw")};
  }
  std::string played() override {
    return test_waves::fromFirstSound(testing_support::readFile(m_dir.file("device.raw")));
  }

 private:
  TempDir m_dir;
};

}  // namespace test_sound

#endif
