// The sample test components (tests/framework/programs) started as real
// processes under a test's name server, and rtcctl runs against them.
#ifndef TESTS_SUPPORT_SAMPLECOMPONENTS_H
#define TESTS_SUPPORT_SAMPLECOMPONENTS_H

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/NameServer.h"
#include "support/TempDir.h"

namespace testing_support {

/// "<hostname>.host_cxt": the context the default naming.formats binds under.
std::string hostContext();

struct CommandResult {
  int status;  // exit status, 128 + signal, -1 when it did not end in time
  std::string output;
  std::string errors;
};

/// Runs the built rtcctl with `args` and waits for its end.
CommandResult runRtcctl(const std::vector<std::string>& args,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30));

/// The lines of `text` (rtcctl output) with leading blanks dropped and each
/// run of blanks made one space, so that column layouts compare as words.
std::vector<std::string> rows(const std::string& text);

/// One "write ..." line of sample_sender or "read ..." line of
/// sample_receiver: seq=N len=L hash=H [ok=0|1] t0=NS|t1=NS [dt=NS].
struct SampleLine {
  unsigned seq = 0;
  std::size_t length = 0;
  std::string hash;
  bool ok = true;           // write() result; reads are always true
  long long time = 0;       // t0 (before write) or t1 (after read), monotonic ns
  long long writeTime = 0;  // dt: the time write() took
};

/// The lines of `output` that start with `verb` ("write" or "read"), in order.
std::vector<SampleLine> sampleLines(const std::string& output, const std::string& verb);

/// One sample_sender or sample_receiver process: listening on 127.0.0.1,
/// bound in `nameServer`, its framework log in `logs`, transitions awaited
/// up to 10 s. Standard input is a
/// pipe (sample_sender takes its commands there).
class SampleComponent {
 public:
  /// `program` is "sample_sender" or "sample_receiver", or the path of such a
  /// program built elsewhere; `instance` the name it registers
  /// ("SampleSender0"); `options` more "-o" values.
  SampleComponent(const std::string& program, const std::string& instance,
                  const NameServer& nameServer, const TempDir& logs,
                  const std::vector<std::string>& options = {});

  ChildProcess& process() { return *m_process; }
  /// "/127.0.0.1:PORT/<host>.host_cxt/<instance>.rtc"
  const std::string& path() const { return m_path; }
  /// path() + ":" + port
  std::string port(const std::string& name) const { return m_path + ":" + name; }
  /// Waits until rtcctl finds the component under its name.
  bool waitRegistered(std::chrono::milliseconds timeout = std::chrono::seconds(15));
  /// The framework log file of the process ("" until it exists).
  std::string log() const;

 private:
  std::string m_path;
  std::string m_logFile;
  std::unique_ptr<ChildProcess> m_process;
};

}  // namespace testing_support

#endif
