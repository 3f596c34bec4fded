// Puts its terminal in key mode, waits for one key on standard input and
// prints "key <code>" or "end of input".
//   --abort, --exit  a second thread ends the process with abort() or exit(3)
//                    while key mode holds the terminal
#include <poll.h>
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

}  // namespace

int main(int argc, char** argv) { return waitForKey(argc > 1 ? argv[1] : nullptr); }
