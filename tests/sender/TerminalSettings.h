// Terminal settings as the sender tests look at them.
#ifndef TESTS_SENDER_TERMINALSETTINGS_H
#define TESTS_SENDER_TERMINALSETTINGS_H

#include <gtest/gtest.h>
#include <termios.h>

#include <cstring>

namespace sender_testing {

/// The settings of the terminal `fd` (either side of a pseudo-terminal).
inline termios settingsOf(int fd) {
  termios settings = {};
  EXPECT_EQ(tcgetattr(fd, &settings), 0);
  return settings;
}

/// Success when the two agree in every flag and control character.
inline ::testing::AssertionResult sameSettings(const termios& expected, const termios& actual) {
  if (expected.c_iflag == actual.c_iflag && expected.c_oflag == actual.c_oflag &&
      expected.c_cflag == actual.c_cflag && expected.c_lflag == actual.c_lflag &&
      std::memcmp(expected.c_cc, actual.c_cc, sizeof expected.c_cc) == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "terminal settings differ: c_iflag " << std::oct << expected.c_iflag << " c_lflag "
         << expected.c_lflag << " expected, c_iflag " << actual.c_iflag << " c_lflag "
         << actual.c_lflag << " found";
}

/// True when the terminal is set for single keys: no echo, no line editing.
inline bool inKeyMode(int fd) {
  termios settings;
  return tcgetattr(fd, &settings) == 0 && (settings.c_lflag & (ECHO | ICANON)) == 0;
}

}  // namespace sender_testing

#endif
