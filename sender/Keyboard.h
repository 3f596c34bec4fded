// Keyboard: blocking reads of one key code from the console, without echo.
#ifndef SENDER_KEYBOARD_H
#define SENDER_KEYBOARD_H

#include <unistd.h>

#include <functional>

/// Reads key codes, one byte each, from a file descriptor.
///
/// On a terminal each wait switches off echo and line editing (signals such
/// as Ctrl-C stay on) and puts the previous settings back when it ends. They
/// are also put back when the process ends during a wait: on exit(), SIGINT,
/// SIGTERM and abort() (SIGABRT). Bytes that arrive between waits stay in
/// the input and end later waits, one byte per wait. Input that is not a
/// terminal is read byte by byte as it arrives.
///
/// Not thread-safe: one wait at a time in the whole process.
class Keyboard {
 public:
  enum class Result {
    Key,         ///< a key code was read
    EndOfInput,  ///< the input has ended (or failed): no key can ever come
    Stopped      ///< `keepWaiting` answered false
  };

  /// Reads from `fd`, which stays owned by the caller and open while the
  /// object is used.
  explicit Keyboard(int fd = STDIN_FILENO);
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  /// Waits for one key code and stores it in `code`; there is no time limit.
  /// `keepWaiting` is asked about every 100 ms, and the wait ends with
  /// Stopped as soon as it answers false. Once EndOfInput has been answered,
  /// every later call answers it at once.
  Result readKey(unsigned char& code, const std::function<bool()>& keepWaiting);

  /// True once the input has ended.
  bool inputEnded() const { return m_inputEnded; }

 private:
  Result waitForByte(unsigned char& code, const std::function<bool()>& keepWaiting);

  int m_fd;
  bool m_inputEnded = false;
};

#endif
