// Puts its terminal in key mode, waits for one key on standard input and
// prints "key <code>" or "end of input".
//   --abort, --exit  on SIGUSR2, a second thread ends the process with abort()
//                    or exit(3) while key mode holds the terminal
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "Keyboard.h"

namespace {

void endOnSignal(sigset_t signals, bool useAbort) {
  int signo = 0;
  sigwait(&signals, &signo);
  if (useAbort) std::abort();
  std::exit(3);
}

int waitForKey(const char* ending) {
  if (ending != nullptr) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(endOnSignal, signals, std::strcmp(ending, "--abort") == 0).detach();
  }
  Keyboard keyboard;
  keyboard.enterKeyMode();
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

}  // namespace

int main(int argc, char** argv) { return waitForKey(argc > 1 ? argv[1] : nullptr); }
