// foreground_job COMMAND [ARG]...
//
// Runs COMMAND as the foreground job of its terminal (standard input), as a
// job-control shell does, so that Ctrl-Z stops it. When the job stops, prints
// "stopped" and takes the terminal back, leaving its settings as the job left
// them; SIGUSR1 then brings the job back to the foreground, as "fg" does.
// Prints "continued" when the job continues. Ends with the job's exit
// status, or 128 + the number of the signal that ended it.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <thread>

namespace {

void runJob(char** argv, const sigset_t& originalMask) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  setpgid(0, 0);
  // The command starts in the foreground, as under a shell.
  while (tcgetpgrp(STDIN_FILENO) != getpgrp())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  sigprocmask(SIG_SETMASK, &originalMask, nullptr);
  execvp(argv[0], argv);
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: foreground_job COMMAND [ARG]..." << std::endl;
    return 2;
  }
  sigset_t handled;
  sigemptyset(&handled);
  sigaddset(&handled, SIGCHLD);
  sigaddset(&handled, SIGUSR1);
  sigset_t originalMask;
  sigprocmask(SIG_BLOCK, &handled, &originalMask);

  const pid_t job = fork();
  if (job < 0) return 125;
  if (job == 0) runJob(argv + 1, originalMask);
  setpgid(job, job);
  // Moving the terminal between process groups from the background.
  signal(SIGTTOU, SIG_IGN);
  tcsetpgrp(STDIN_FILENO, job);

  for (;;) {
    siginfo_t info;
    if (sigwaitinfo(&handled, &info) < 0) continue;
    if (info.si_signo == SIGUSR1) {
      tcsetpgrp(STDIN_FILENO, job);
      kill(-job, SIGCONT);
      continue;
    }
    int status = 0;
    while (waitpid(job, &status, WNOHANG | WUNTRACED | WCONTINUED) == job) {
      if (WIFSTOPPED(status)) {
        tcsetpgrp(STDIN_FILENO, getpgrp());
        std::cout << "stopped" << std::endl;
      } else if (WIFCONTINUED(status)) {
        std::cout << "continued" << std::endl;
      } else {
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
  }
}
