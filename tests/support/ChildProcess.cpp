/*
 * Runs a program with fork and execvp and gathers what it writes on two reader threads, one for
 * each stream. The readers append under m_mutex, and output() and errors() return copies taken
 * under the same lock. m_status stays -1 until running() or stop() reaps the process and records
 * its end; after that its process id is not used again. wait() joins the readers once the end is
 * known, so the collected text is complete then.
 */
#include "support/ChildProcess.h"

#include "support/WaitFor.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testing_support {

namespace {

// The exit status, or 128 + the signal number, of a wait status for an end.
int endStatus(int waitStatus) {
  // Exit status 3 gives 3; an end by SIGKILL (9) gives 128 + 9 = 137.
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
  int out[2];
  int err[2];
  int in[2] = {-1, -1};
  // O_CLOEXEC keeps these descriptors out of every program started. The copies that dup2 makes on
  // descriptors 0 to 2 do not carry the flag, so the child keeps just those.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  int slave = -1;
  if (options.input == Input::Pipe && pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (options.input == Input::Terminal) {
    if (openpty(&m_terminal, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    fcntl(m_terminal, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
  }

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const pid_t parent = getpid();
  m_pid = fork();
  if (m_pid < 0) throw std::runtime_error("fork");
  if (m_pid == 0) {
    // A test that dies without its destructors (a sanitizer abort, a ctest
    // timeout) takes the processes it started with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have ended before prctl took effect, and then no death signal would come; a
    // changed parent id shows it.
    if (getppid() != parent) _exit(127);
    if (options.input == Input::Terminal) {
      // Only a session leader without a controlling terminal can acquire one, so setsid comes
      // before TIOCSCTTY. As the controlling terminal, the slave turns a typed Ctrl-C into SIGINT
      // for the foreground process group.
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, STDIN_FILENO);
    } else if (options.input == Input::Pipe) {
      dup2(in[0], STDIN_FILENO);
    } else {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
    }
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
    for (const auto& e : options.environment) putenv(const_cast<char*>(e.c_str()));
    // A test run started in the background ignores SIGINT and SIGQUIT; the
    // programs it starts get them back, as when started from a terminal.
    for (const int signo : {SIGPIPE, SIGINT, SIGQUIT}) ::signal(signo, SIG_DFL);
    // execvp returns only when it fails. _exit then ends the child without running the exit
    // handlers or flushing the stdio buffers that fork copied from the test.
    execvp(args[0], args.data());
    _exit(127);
  }

  // The readers see end of file only when every write end is closed, so the parent must give up
  // its own copies or the joins would never finish.
  close(out[1]);
  close(err[1]);
  if (in[0] >= 0) close(in[0]);
  if (slave >= 0) close(slave);
  // With Input::Null this is -1, as m_terminal was never set. With a terminal both members hold
  // the same descriptor, which is why the destructor and closeInput() compare them before closing.
  m_input = options.input == Input::Pipe ? in[1] : m_terminal;
  m_outputReader = std::thread([this, fd = out[0]] { collect(fd, m_output); });
  m_errorReader = std::thread([this, fd = err[0]] { collect(fd, m_errors); });
}

ChildProcess::~ChildProcess() {
  if (running()) {
    ::kill(m_pid, SIGKILL);
  }
  // Reaps the process and normally joins the readers too; the joinable() checks below cover a wait
  // that timed out.
  wait(std::chrono::seconds(5));
  if (m_input >= 0 && m_input != m_terminal) close(m_input);
  if (m_terminal >= 0) close(m_terminal);
  if (m_outputReader.joinable()) m_outputReader.join();
  if (m_errorReader.joinable()) m_errorReader.join();
}

void ChildProcess::collect(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // 0 is end of file: the program, and any process that inherited its stream, has closed it.
    if (n <= 0) break;
    std::lock_guard<std::mutex> lock(m_mutex);
    into.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
}

bool ChildProcess::running() {
  // A reaped process id may be given to another process, so a recorded end is answered without
  // calling waitpid again.
  if (m_status >= 0) return false;
  int status = 0;
  pid_t r = waitpid(m_pid, &status, WNOHANG);
  if (r == 0) return true;
  if (r == m_pid) m_status = endStatus(status);
  return false;
}

void ChildProcess::signal(int signo) {
  // running() reaps a process that has already ended, so the signal goes only to one that was not
  // yet reaped and whose id still belongs to it.
  if (running()) ::kill(m_pid, signo);
}

bool ChildProcess::stop(std::chrono::milliseconds timeout) {
  if (!running()) return false;
  ::kill(m_pid, SIGSTOP);
  // waitpid reports the stop once the last thread has stopped.
  bool stopped = false;
  waitFor(
      [&] {
        int status = 0;
        // WUNTRACED makes waitpid report a stop as well as an end. An end seen here is reaped by
        // this call, so its status has to be recorded now or it would be lost.
        if (waitpid(m_pid, &status, WNOHANG | WUNTRACED) == m_pid) {
          if (WIFSTOPPED(status)) {
            stopped = true;
          } else {
            m_status = endStatus(status);
          }
        }
        return stopped || m_status >= 0;
      },
      timeout);
  return stopped;
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
  waitFor([this] { return !running(); }, timeout);
  if (m_status >= 0) {
    // The process has ended: let the readers reach end of file, so that
    // output() and errors() hold everything it wrote.
    if (m_outputReader.joinable()) m_outputReader.join();
    if (m_errorReader.joinable()) m_errorReader.join();
  }
  return m_status;
}

std::string ChildProcess::output() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_output;
}

std::string ChildProcess::errors() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_errors;
}

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout,
                                 int count) {
  // Counts in everything written since the start, not just in new text: to wait for a line's third
  // appearance, pass 3 even if two were already seen.
  return waitFor([&] { return countOf(output(), text) >= count; }, timeout);
}

bool ChildProcess::waitForErrors(const std::string& text, std::chrono::milliseconds timeout,
                                 int count) {
  return waitFor([&] { return countOf(errors(), text) >= count; }, timeout);
}

void ChildProcess::write(const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // One call may take only part of the bytes, so the loop goes on from the first one not
    // written.
    ssize_t n = ::write(m_input, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("write to child failed");
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void ChildProcess::closeInput() {
  if (m_input >= 0 && m_input != m_terminal) {
    close(m_input);
    m_input = -1;
  }
}

// The search resumes after each match, so "aa" is found twice in "aaaa", at 0 and 2. An empty
// needle would match at the same place for ever, hence the early 0.
int countOf(const std::string& text, const std::string& needle) {
  if (needle.empty()) return 0;
  int count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

}  // namespace testing_support
