// Figures for data ports between two component processes on loopback:
// write-to-read latency and write() time for 1 KiB to 64 MiB samples, the
// receiver's peak memory, what a burst of large samples leaves resident right
// after it and a few seconds later, the CPU of an idle active component,
// start-up to registered and SIGINT to exit. Starts its own omniNames on
// 127.0.0.1 and the sample components from the test programs; prints figures
// and aims. Given DIR, the same sample programs built against another
// framework (the real one), it measures those twins too, in rounds that
// alternate with ours, and prints both side by side.
//
// The sender writes from its own periodic onExecute. At the receiver's rate
// its writes would keep one fixed phase against the receiver's period, and
// the latency would depend on how the two processes happened to start; at a
// rate with an irrational-looking ratio they arrive at every phase.
#include <dirent.h>
#include <omniORB4/CORBA.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <omniORB4/Naming.hh>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/NameServer.h"
#include "support/SampleComponents.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

using namespace testing_support;

namespace {

const std::chrono::seconds kStepTimeout(120);
// Sender period 1.382 ms: successive writes step 0.382 of the receiver's
// 1 ms period apart.
const char kSenderRate[] = "exec_cxt.periodic.rate:723.589";
const char kFlush[] = "dataport.subscription_type=flush";
// Samples of each size sent before those measured, in each round.
const int kWarmUp = 2;

double nowMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct Figures {
  double median;
  double mean;
  double max;
};

Figures summarise(std::vector<double> values) {
  if (values.empty()) return {0, 0, 0};
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  double sum = 0;
  for (double value : values) sum += value;
  return {median, sum / n, values.back()};
}

// The "Name:   value kB" line of /proc/<pid>/status, in KiB.
long statusKilobytes(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, name.size() + 1, name + ":") == 0)
      return std::stol(line.substr(name.size() + 1));
  }
  throw std::runtime_error("no " + name + " for process " + std::to_string(pid));
}

// Field 3 (state) of /proc/<pid>/stat; '?' when the process is gone.
char processState(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');  // the command name may hold blanks
  if (close == std::string::npos || close + 2 >= text.size()) return '?';
  return text[close + 2];
}

// The CPU time of all threads of `pid` so far, in ns: the scheduler's own
// account (/proc/<pid>/task/*/schedstat), not rounded to clock ticks.
long long cpuNanoseconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(tasks.c_str()), closedir);
  if (!dir) throw std::runtime_error("no threads listed for process " + std::to_string(pid));
  long long total = 0;
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
    long long running = 0;
    if (schedstat >> running) total += running;
  }
  return total;
}

long long threadCpuNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1000000000ll + now.tv_nsec;
}

// The share of a core a thread takes that only waits for deadlines 1 ms
// apart, as an execution context with nothing to run: what the wake-ups
// alone cost on this machine.
double bareWakeupCpu(std::chrono::milliseconds duration) {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock<std::mutex> lock(mutex);
  const auto start = std::chrono::steady_clock::now();
  const long long cpuStart = threadCpuNanoseconds();
  for (auto deadline = start; deadline - start < duration;) {
    deadline += std::chrono::milliseconds(1);
    while (std::chrono::steady_clock::now() < deadline) never.wait_until(lock, deadline);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return (threadCpuNanoseconds() - cpuStart) / 1e9 / seconds;
}

void rtcctl(const std::vector<std::string>& args) {
  const CommandResult result = runRtcctl(args);
  if (result.status != 0) throw std::runtime_error("rtcctl " + args[0] + ": " + result.errors);
}

class Bench {
 public:
  Bench() {
    int argc = 1;
    char name[] = "bench_dataport";
    char* argv[] = {name, nullptr};
    const char* options[][2] = {{"clientCallTimeOutPeriod", "5000"}, {nullptr, nullptr}};
    m_orb = CORBA::ORB_init(argc, argv, "omniORB4", options);
    CORBA::Object_var object =
        m_orb->string_to_object(("corbaloc::" + m_names.address() + "/NameService").c_str());
    m_root = CosNaming::NamingContext::_narrow(object);
  }
  ~Bench() { m_orb->destroy(); }

  // The sample programs of one build and the options they need.
  struct Build {
    std::string label;
    std::string prefix;  // folder of the programs with a trailing '/', or "" for ours
    std::vector<std::string> options;
  };

  static Build ours() { return {"ours", "", {"logger.log_level:INFO"}}; }
  // The real framework's ORB refuses messages over 2 MB unless told.
  static Build twins(const std::string& dir) {
    return {
        "real", dir + "/", {"logger.log_level:INFO", "corba.args:-ORBgiopMaxMsgSize 268435456"}};
  }

  struct Pair {
    std::unique_ptr<SampleComponent> sender;
    std::unique_ptr<SampleComponent> receiver;
  };

  // A sender and a receiver of `build`, connected with subscription flush
  // (write() carries the sample on both frameworks) and active.
  Pair startPair(const Build& build, const std::vector<std::string>& receiverOptions = {}) {
    std::vector<std::string> senderOptions = build.options;
    senderOptions.push_back(kSenderRate);
    std::vector<std::string> options = build.options;
    options.insert(options.end(), receiverOptions.begin(), receiverOptions.end());
    Pair pair{start(build.prefix + "sample_sender", "SampleSender0", senderOptions),
              start(build.prefix + "sample_receiver", "SampleReceiver0", options)};
    rtcctl({"connect", pair.sender->port("out"), pair.receiver->port("in"), "-p", kFlush});
    rtcctl({"activate", pair.receiver->path()});
    rtcctl({"activate", pair.sender->path()});
    return pair;
  }

  struct Size {
    const char* label;
    std::size_t bytes;
    int runs;  // per round
    double aim;
  };

  // write->read and write() per sample size, for each build in `builds`, in
  // rounds that alternate between them so that both meet the same load.
  void latencyRounds(const std::vector<Build>& builds) {
    const Size sizes[] = {{"1 KiB", 1 << 10, 100, 0.6},
                          {"1 MiB", 1 << 20, 8, 2},
                          {"16 MiB", 16 << 20, 4, 19},
                          {"64 MiB", 64 << 20, 2, 230}};
    const int rounds = 4;
    const std::size_t sizeCount = sizeof sizes / sizeof sizes[0];
    std::vector<std::vector<std::vector<double>>> latency(
        builds.size(), std::vector<std::vector<double>>(sizeCount));
    std::vector<std::vector<std::vector<double>>> writeTime = latency;
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t b = 0; b < builds.size(); ++b) {
        Pair pair = startPair(builds[b]);
        for (std::size_t s = 0; s < sizeCount; ++s) {
          for (int i = 0; i < kWarmUp; ++i) sendOne(*pair.sender, *pair.receiver, sizes[s].bytes);
          for (int i = 0; i < sizes[s].runs; ++i) {
            const auto [toRead, inWrite] = sendOne(*pair.sender, *pair.receiver, sizes[s].bytes);
            latency[b][s].push_back(toRead);
            writeTime[b][s].push_back(inWrite);
          }
        }
      }
    }
    std::printf("write->read in ms, median / mean / max, over %d rounds%s\n", rounds,
                builds.size() > 1 ? " that alternate between the builds" : "");
    std::printf(
        "(subscription flush; each round starts the programs afresh and sends %d samples of each "
        "size\nfirst, not counted, as the first samples after a start or a pause meet cold "
        "memory)\n%-8s %5s",
        kWarmUp, "sample", "runs");
    for (const Build& build : builds) std::printf("  %-26s", build.label.c_str());
    if (builds.size() == 2) std::printf("  %-9s", "real/ours");
    std::printf("  write() median ms       aim (ours, median)\n");
    for (std::size_t s = 0; s < sizeCount; ++s) {
      std::printf("%-8s %5d", sizes[s].label, sizes[s].runs * rounds);
      std::vector<double> medians;
      for (std::size_t b = 0; b < builds.size(); ++b) {
        const Figures l = summarise(latency[b][s]);
        medians.push_back(l.median);
        std::printf("  %7.3f / %7.3f / %7.3f", l.median, l.mean, l.max);
      }
      if (builds.size() == 2) std::printf("  %8.2fx", medians[1] / medians[0]);
      std::printf(" ");
      for (std::size_t b = 0; b < builds.size(); ++b) {
        std::printf(" %s %.3f", builds[b].label.c_str(), summarise(writeTime[b][s]).median);
      }
      std::printf("   <= %g ms\n", sizes[s].aim);
    }
  }

  // Resident memory of a receiver of `build`: idle, right after ten 16 MiB
  // samples written back to back have all been read, and a few seconds on.
  void burstResident(const Build& build) {
    const std::size_t sample = 16 << 20, burst = 10;
    Pair pair = startPair(build);
    sendOne(*pair.sender, *pair.receiver, 1024);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const pid_t pid = pair.receiver->process().pid();
    const long idle = statusKilobytes(pid, "VmRSS");
    const std::size_t readsBefore = sampleLines(pair.receiver->process().output(), "read").size();
    pair.sender->process().write("write " + std::to_string(sample) + " " + std::to_string(burst) +
                                 "\n");
    std::size_t reads = 0;
    // A receiver may drop some (a full buffer that overwrites): wait until all
    // have arrived or none has for a second.
    double lastRead = nowMilliseconds();
    while (reads < burst && nowMilliseconds() - lastRead < 1000) {
      const std::size_t now =
          sampleLines(pair.receiver->process().output(), "read").size() - readsBefore;
      if (now != reads) lastRead = nowMilliseconds();
      reads = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double burstEnd = nowMilliseconds();
    const double mib = 1024.0, sampleMib = sample / 1048576.0;
    std::printf("  %-5s idle %6.1f MiB; %zu of %zu read; then", build.label.c_str(), idle / mib,
                reads, burst);
    for (double at : {0.0, 500.0, 1000.0, 2000.0, 4000.0}) {
      while (nowMilliseconds() - burstEnd < at)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::printf(" +%.1fs %.2fx", at / 1000,
                  (statusKilobytes(pid, "VmRSS") - idle) / mib / sampleMib);
    }
    std::printf("\n");
  }

  void run(const std::string& otherBuild) {
    std::printf(
        "Data ports: RTC::TimedString between two processes on 127.0.0.1; the receiver at 1000 "
        "Hz,\nthe sender at 723.589 Hz so that samples arrive at every phase of the receiver's "
        "period\n\n");
    std::vector<Build> builds{ours()};
    if (!otherBuild.empty()) builds.push_back(twins(otherBuild));
    latencyRounds(builds);
    std::printf(
        "\nresident memory of the receiver above idle, in samples, after ten 16 MiB samples "
        "back to back\n(aim for ours: <= 1x from +2 s)\n");
    for (int round = 0; round < 2; ++round) {
      for (const Build& build : builds) burstResident(build);
    }

    Pair pair = startPair(ours());
    const pid_t pid = pair.receiver->process().pid();
    const long before = statusKilobytes(pid, "VmHWM");
    for (int i = 0; i < 10; ++i) sendOne(*pair.sender, *pair.receiver, 16 << 20);
    const long peak = statusKilobytes(pid, "VmHWM");
    std::printf(
        "\nreceiver peak memory (VmHWM) after ten 16 MiB samples: %.1f MiB "
        "(%.1f MiB before them) = %.2fx the sample   aim <= 4x\n",
        peak / 1024.0, before / 1024.0, peak / 1024.0 / 16);
    rtcctl({"disconnect", pair.sender->port("out")});
    rtcctl({"connect", pair.sender->port("out"), pair.receiver->port("in")});
    std::vector<double> latency, writeTime;
    for (int i = 0; i < 300; ++i) {
      const auto [toRead, inWrite] = sendOne(*pair.sender, *pair.receiver, 1 << 10);
      latency.push_back(toRead);
      writeTime.push_back(inWrite);
    }
    const Figures l = summarise(latency), w = summarise(writeTime);
    std::printf(
        "subscription type new (rtcon's default; the connection's thread pushes), 1 KiB, 300 "
        "runs:\n  write() median %.3f ms, max %.3f ms   aim <= 0.07 ms (a real OutPort's); "
        "write->read median %.3f ms\n",
        w.median, w.max, l.median);
    pair.receiver.reset();
    rtcctl({"disconnect", pair.sender->port("out")});
    burstMemory(*pair.sender);
    pair.sender.reset();

    idleCpu();
    startAndStop();
  }

 private:
  std::unique_ptr<SampleComponent> start(const std::string& program, const std::string& instance,
                                         const std::vector<std::string>& options = {}) {
    auto component = std::make_unique<SampleComponent>(program, instance, m_names, m_logs, options);
    if (!component->waitRegistered())
      throw std::runtime_error(program + " did not register: " + component->process().errors());
    return component;
  }

  // Writes one sample and waits for it; returns {write->read, write()} in ms.
  std::pair<double, double> sendOne(SampleComponent& sender, SampleComponent& receiver,
                                    std::size_t bytes) {
    const std::size_t readCount = sampleLines(receiver.process().output(), "read").size();
    const std::size_t writeCount = sampleLines(sender.process().output(), "write").size();
    sender.process().write("write " + std::to_string(bytes) + "\n");
    std::vector<SampleLine> reads, writes;
    // The receiver may print its line before write() has returned in the sender.
    const bool arrived = waitFor(
        [&] {
          reads = sampleLines(receiver.process().output(), "read");
          writes = sampleLines(sender.process().output(), "write");
          return reads.size() > readCount && writes.size() > writeCount;
        },
        kStepTimeout);
    if (!arrived || writes.empty() || !writes.back().ok || reads.back().seq != writes.back().seq)
      throw std::runtime_error("a " + std::to_string(bytes) + "-octet sample did not arrive");
    return {(reads.back().time - writes.back().time) / 1e6, writes.back().writeTime / 1e6};
  }

  // A burst of 16 MiB samples into a receiver that reads 4 a second, so that
  // its buffer fills to the byte bound; then one sample near the message
  // limit. Prints what was refused and the receiver's memory.
  void burstMemory(SampleComponent& sender) {
    const std::size_t sample = 16 << 20, burst = 65, large = 255 << 20;
    std::unique_ptr<SampleComponent> receiver =
        start("sample_receiver", "SampleReceiver0",
              {"sample_receiver.reads_per_cycle:1", "exec_cxt.periodic.rate:4"});
    rtcctl({"connect", sender.port("out"), receiver->port("in"), "-p", kFlush});
    rtcctl({"activate", receiver->path()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const pid_t pid = receiver->process().pid();
    const long idle = statusKilobytes(pid, "VmRSS");

    const std::size_t writesBefore = sampleLines(sender.process().output(), "write").size();
    sender.process().write("write " + std::to_string(sample) + " " + std::to_string(burst) + "\n");
    std::vector<SampleLine> writes;
    if (!waitFor(
            [&] {
              writes = sampleLines(sender.process().output(), "write");
              return writes.size() >= writesBefore + burst;
            },
            kStepTimeout))
      throw std::runtime_error("the burst was not written");
    std::size_t accepted = 0;
    for (std::size_t i = writesBefore; i < writes.size(); ++i) accepted += writes[i].ok ? 1 : 0;
    if (!waitFor(
            [&] { return sampleLines(receiver->process().output(), "read").size() >= accepted; },
            kStepTimeout))
      throw std::runtime_error("the accepted samples were not all read");
    const long peak = statusKilobytes(pid, "VmHWM");
    // The receiver gives the memory back after a pause in large samples.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long drained = statusKilobytes(pid, "VmRSS");

    sendOne(sender, *receiver, large);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long afterLarge = statusKilobytes(pid, "VmRSS");

    const double mib = 1024.0;
    std::printf(
        "\nburst of %zu x 16 MiB (%zu MiB) into a receiver reading 4 a second, buffer bound "
        "512 MiB:\n"
        "  %zu accepted, %zu refused; receiver peak (VmHWM) %.1f MiB   aim <= 512 MiB + 3 x 16 "
        "MiB above idle\n"
        "  resident (VmRSS) idle %.1f MiB, 2 s after all were read %.1f MiB = idle + %.2f x the "
        "sample   aim < 3x\n"
        "  2 s after one 255 MiB sample: %.1f MiB = idle + %.2f x the sample   aim < 3x\n",
        burst, burst * sample >> 20, accepted, burst - accepted, peak / mib, idle / mib,
        drained / mib, (drained - idle) / mib / 16, afterLarge / mib,
        (afterLarge - idle) / mib / 255);
  }

  void idleCpu() {
    std::unique_ptr<SampleComponent> idle = start("sample_receiver", "SampleReceiver0");
    rtcctl({"activate", idle->path()});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // settle after start-up
    const pid_t pid = idle->process().pid();
    const long long first = cpuNanoseconds(pid);
    const double from = nowMilliseconds();
    double floor = 0;
    std::thread bare([&floor] { floor = bareWakeupCpu(std::chrono::seconds(4)); });
    bare.join();
    const long long last = cpuNanoseconds(pid);
    const double seconds = (nowMilliseconds() - from) / 1e3;
    const double cpu = (last - first) / 1e9 / seconds;
    std::printf(
        "idle ACTIVE component at 1000 Hz: %.2f%% of a core over %.1f s   aim <= 1%%\n"
        "  (a bare thread waking every 1 ms, meanwhile: %.2f%%)\n",
        cpu * 100, seconds, floor * 100);
  }

  bool registered(const CosNaming::Name& name) {
    try {
      CORBA::Object_var object = m_root->resolve(name);
      return true;
    } catch (const CosNaming::NamingContext::NotFound&) {
      return false;
    }
  }

  void startAndStop() {
    CosNaming::Name name;
    name.length(2);
    const std::string host = hostContext();
    name[0].id = host.substr(0, host.rfind('.')).c_str();
    name[0].kind = "host_cxt";
    name[1].id = "SampleReceiver0";
    name[1].kind = "rtc";

    const int runs = 10;
    std::vector<double> startUp, shutdown;
    for (int i = 0; i < runs; ++i) {
      if (registered(name)) m_root->unbind(name);  // left behind by an earlier process
      const double started = nowMilliseconds();
      SampleComponent component("sample_receiver", "SampleReceiver0", m_names, m_logs);
      while (!registered(name)) {
        if (nowMilliseconds() - started > 15000) throw std::runtime_error("never registered");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      startUp.push_back(nowMilliseconds() - started);

      const pid_t pid = component.process().pid();
      const double signalled = nowMilliseconds();
      kill(pid, SIGINT);
      for (char state = processState(pid); state != 'Z' && state != '?';
           state = processState(pid)) {
        if (nowMilliseconds() - signalled > 15000) throw std::runtime_error("SIGINT ignored");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      shutdown.push_back(nowMilliseconds() - signalled);
      const int status = component.process().wait();
      if (status != 0) std::printf("  (run %d: exit status %d)\n", i, status);
    }
    const Figures s = summarise(startUp), d = summarise(shutdown);
    std::printf("start-up to registered: median %.1f ms, max %.1f ms over %d runs   aim <= 24 ms\n",
                s.median, s.max, runs);
    std::printf(
        "SIGINT to exit:         median %.1f ms, max %.1f ms over %d runs   aim <= 150 ms\n",
        d.median, d.max, runs);
  }

  NameServer m_names;
  TempDir m_logs;
  CORBA::ORB_var m_orb;
  CosNaming::NamingContext_var m_root;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr,
                 "usage: bench_dataport [DIR]\n"
                 "  DIR: sample_sender and sample_receiver built against another framework,\n"
                 "  measured in rounds that alternate with this build's and shown beside them\n");
    return 2;
  }
  try {
    Bench bench;
    bench.run(argc == 2 ? argv[1] : "");
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_dataport: %s\n", error.what());
  } catch (const CORBA::Exception& error) {
    std::fprintf(stderr, "bench_dataport: CORBA %s\n", error._name());
  }
  return 1;
}
