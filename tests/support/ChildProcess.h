// A program started by a test: its standard output and error are collected,
// its standard input is a pipe, a pseudo-terminal or /dev/null. The
// destructor kills a process that is still running and reaps it. The end of
// the thread that started it kills it too, so that a test that dies without
// its destructors leaves nothing running.
#ifndef TESTS_SUPPORT_CHILDPROCESS_H
#define TESTS_SUPPORT_CHILDPROCESS_H

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class ChildProcess {
 public:
  enum class Input { Null, Pipe, Terminal };

  struct Options {
    std::string workingDirectory;          // "" keeps the test's own
    std::vector<std::string> environment;  // "NAME=value" added to the test's own
    Input input = Input::Null;
  };

  ChildProcess(const std::vector<std::string>& argv, const Options& options);
  explicit ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options()) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return m_pid; }
  bool running();
  void signal(int signo);
  /// Sends SIGSTOP and waits until every thread of the process has stopped:
  /// kill() returns before they have, and until then they go on running.
  /// False when the process has ended or is not stopped at `timeout`.
  bool stop(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  /// Waits for the end. Returns the exit status, 128 + the signal number for a
  /// process killed by a signal, or -1 when it is still running at `timeout`.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  /// Everything written so far.
  std::string output();
  std::string errors();
  /// Waits until standard output holds `text` `count` times.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout,
                     int count = 1);
  /// Waits until standard error holds `text` `count` times. The two streams
  /// are read apart: what the process wrote to standard error before a line
  /// of its standard output may arrive after it.
  bool waitForErrors(const std::string& text, std::chrono::milliseconds timeout,
                     int count = 1);

  /// Writes to standard input (a pipe or the terminal's master side).
  void write(const std::string& bytes);
  /// Closes the input pipe (end of input).
  void closeInput();
  /// The terminal's master side, or -1.
  int terminal() const { return m_terminal; }

 private:
  void collect(int fd, std::string& into);

  pid_t m_pid = -1;
  int m_status = -1;
  int m_input = -1;
  int m_terminal = -1;
  std::mutex m_mutex;
  std::string m_output;
  std::string m_errors;
  std::thread m_outputReader;
  std::thread m_errorReader;
};

/// Counts the non-overlapping occurrences of `needle` in `text`.
int countOf(const std::string& text, const std::string& needle);

}  // namespace testing_support

#endif
