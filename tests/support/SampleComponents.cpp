/*
 * Starts component and rtcctl processes and turns their text output into values that tests can
 * compare. A SampleComponent works out its path and log file first, then launches the program with
 * them on its command line. Launching does not mean the component can be found, so tests call
 * waitRegistered before they address it by path. That call polls through runRtcctl, the same
 * helper tests use for their own commands.
 */
#include "support/SampleComponents.h"

#include <sys/utsname.h>

#include <sstream>

#include "support/WaitFor.h"

namespace testing_support {

std::string hostContext() {
  utsname names{};
  uname(&names);
  return std::string(names.nodename) + ".host_cxt";
}

CommandResult runRtcctl(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  std::vector<std::string> argv{std::string(QUELVOX_BIN_DIR) + "/rtcctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess process(argv);
  const int status = process.wait(timeout);
  return CommandResult{status, process.output(), process.errors()};
}

// A line such as "  State   Inactive " becomes "State Inactive". A blank line still gives an empty
// row, so row numbers match line numbers.
std::vector<std::string> rows(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word, row;
    while (words >> word) row += (row.empty() ? "" : " ") + word;
    result.push_back(row);
  }
  return result;
}

// With verb "write", the line "write seq=3 len=5 ok=1 t0=100 dt=7" gives seq 3, length 5, ok true,
// time 100 and writeTime 7. Lines with another first word are skipped, as are words without '='
// and unknown keys. Fields whose key is absent keep their defaults, and a number that does not
// parse makes std::stoul and its like throw.
std::vector<SampleLine> sampleLines(const std::string& output, const std::string& verb) {
  std::vector<SampleLine> lines;
  std::istringstream text(output);
  std::string line;
  while (std::getline(text, line)) {
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word != verb) continue;
    SampleLine sample;
    while (words >> word) {
      const auto equals = word.find('=');
      if (equals == std::string::npos) continue;
      const std::string key = word.substr(0, equals);
      const std::string value = word.substr(equals + 1);
      if (key == "seq") sample.seq = static_cast<unsigned>(std::stoul(value));
      if (key == "len") sample.length = std::stoull(value);
      if (key == "hash") sample.hash = value;
      if (key == "ok") sample.ok = value == "1";
      if (key == "t0" || key == "t1") sample.time = std::stoll(value);
      if (key == "dt") sample.writeTime = std::stoll(value);
    }
    lines.push_back(sample);
  }
  return lines;
}

SampleComponent::SampleComponent(const std::string& program, const std::string& instance,
                                 const NameServer& nameServer, const TempDir& logs,
                                 const std::vector<std::string>& options)
    : m_path("/" + nameServer.address() + "/" + hostContext() + "/" + instance + ".rtc"),
      m_logFile(logs.file(instance + ".log")) {
  // rtcctl activate waits for the context's thread to run the transition,
  // which a busy machine may not do within the default 0.5 s.
  const std::string executable = program.find('/') == std::string::npos
                                     ? std::string(TEST_PROGRAM_DIR) + "/" + program
                                     : program;
  std::vector<std::string> argv{executable,
                                "-o",
                                "corba.nameservers:" + nameServer.address(),
                                "-o",
                                "corba.endpoints:127.0.0.1:",
                                "-o",
                                "logger.file_name:" + m_logFile,
                                "-o",
                                "logger.log_level:DEBUG",
                                "-o",
                                "exec_cxt.transition_timeout:10"};
  // The caller's options come after the fixed ones, each behind its own "-o".
  for (const std::string& option : options) {
    argv.push_back("-o");
    argv.push_back(option);
  }
  ChildProcess::Options processOptions;
  processOptions.input = ChildProcess::Input::Pipe;
  m_process = std::make_unique<ChildProcess>(argv, processOptions);
}

bool SampleComponent::waitRegistered(std::chrono::milliseconds timeout) {
  // A zombie left by an earlier process lists as "*NAME"; wait for the live one.
  const std::string live = m_path.substr(m_path.rfind('/') + 1) + "\n";
  // The whole output must equal the last path element plus a newline, so "*SampleSender0.rtc" does
  // not count as registered.
  return waitFor([&] { return runRtcctl({"ls", m_path}).output == live; }, timeout);
}

std::string SampleComponent::log() const { return readFile(m_logFile); }

}  // namespace testing_support
