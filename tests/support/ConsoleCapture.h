// Capturing what code writes to std::cout.
#ifndef TESTS_SUPPORT_CONSOLECAPTURE_H
#define TESTS_SUPPORT_CONSOLECAPTURE_H

#include <functional>
#include <string>

namespace testing_support {

/// Runs `body` and returns what it wrote to std::cout meanwhile. std::cout
/// is redirected for the whole process, so other threads writing to it at
/// the same time are captured too.
std::string consoleOf(const std::function<void()>& body);

}  // namespace testing_support

#endif
