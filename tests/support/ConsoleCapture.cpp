/*
 * Swaps the stream buffer of std::cout for a string's while a function runs.
 */
#include "support/ConsoleCapture.h"

#include <iostream>
#include <sstream>

namespace testing_support {

std::string consoleOf(const std::function<void()>& body) {
  std::ostringstream console;
  std::streambuf* const previous = std::cout.rdbuf(console.rdbuf());
  try {
    body();
  } catch (...) {
    // Without this, std::cout would keep pointing at the buffer destroyed with console.
    std::cout.rdbuf(previous);
    throw;
  }
  std::cout.rdbuf(previous);
  return console.str();
}

}  // namespace testing_support
