// Waits for one key on standard input and prints "key <code>" or
// "end of input". With --abort or --exit a second thread ends the process
// with abort() or exit(3) while the wait holds the terminal.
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

}  // namespace

int main(int argc, char** argv) {
  Keyboard keyboard;
  if (argc > 1) {
    const bool useAbort = std::strcmp(argv[1], "--abort") == 0;
    std::thread(endDuringWait, useAbort).detach();
  }
  std::cout << "waiting" << std::endl;
  unsigned char code = 0;
  if (keyboard.readKey(code, [] { return true; }) == Keyboard::Result::Key) {
    std::cout << "key " << static_cast<int>(code) << std::endl;
  } else {
    std::cout << "end of input" << std::endl;
  }
  return 0;
}
