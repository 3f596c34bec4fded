// Puts its terminal in key mode, waits for one key on standard input and
// prints "key <code>" or "end of input".
//   --abort, --exit  a second thread ends the process with abort() or exit(3)
//                    while key mode holds the terminal
//   --job            waits in a child process that is the terminal's
//                    foreground job, as under a shell, so that Ctrl-Z stops
//                    it; this process prints "stopped" and "continued" as
//                    the child does, and ends with the child's status
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "Keyboard.h"

namespace {

bool echoIsOff() {
  termios settings;
  return tcgetattr(STDIN_FILENO, &settings) == 0 && (settings.c_lflag & ECHO) == 0;
}

void endDuringWait(bool useAbort) {
  while (!echoIsOff()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (useAbort) std::abort();
  std::exit(3);
}

int waitForKey(const char* ending) {
  Keyboard keyboard;
  keyboard.enterKeyMode();
  if (ending != nullptr) std::thread(endDuringWait, std::strcmp(ending, "--abort") == 0).detach();
  std::cout << "waiting" << std::endl;
  for (;;) {
    unsigned char code = 0;
    const Keyboard::Result result = keyboard.takeKey(code);
    if (result == Keyboard::Result::Key) {
      std::cout << "key " << static_cast<int>(code) << std::endl;
      return 0;
    }
    if (result == Keyboard::Result::EndOfInput) {
      std::cout << "end of input" << std::endl;
      return 0;
    }
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    poll(&input, 1, 100);
  }
}

// What a job-control shell does for one foreground job.
int runAsJob() {
  const pid_t child = fork();
  if (child < 0) return 125;
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setpgid(0, 0);
    while (tcgetpgrp(STDIN_FILENO) != getpgrp())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return waitForKey(nullptr);
  }
  setpgid(child, child);
  signal(SIGTTOU, SIG_IGN);
  tcsetpgrp(STDIN_FILENO, child);
  for (;;) {
    int status = 0;
    if (waitpid(child, &status, WUNTRACED | WCONTINUED) < 0) return 125;
    if (WIFSTOPPED(status)) {
      std::cout << "stopped" << std::endl;
    } else if (WIFCONTINUED(status)) {
      std::cout << "continued" << std::endl;
    } else {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--job") == 0) return runAsJob();
  return waitForKey(argc > 1 ? argv[1] : nullptr);
}
