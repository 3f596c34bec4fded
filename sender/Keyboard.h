// Keyboard: key codes from the console, one byte each, taken without waiting.
#ifndef SENDER_KEYBOARD_H
#define SENDER_KEYBOARD_H

#include <unistd.h>

/// Takes key codes, one byte each, from a file descriptor, never blocking.
///
/// On a terminal, key mode switches off echo and line editing, so that every
/// byte is a key and bytes typed at any time wait in the input, one key
/// each; signal keys (Ctrl-C, Ctrl-\, Ctrl-Z) stay on. The previous settings
/// come back when key mode is left, on exit(), and on SIGINT, SIGTERM,
/// SIGQUIT, SIGHUP and SIGABRT before the signal takes its course. Ctrl-Z
/// (SIGTSTP) puts them back while the process is stopped; key mode returns
/// when it continues in the foreground. Input that is not a terminal is
/// read as it is.
///
/// One object in key mode at a time in the whole process. Each object is
/// used by one thread at a time.
class Keyboard {
 public:
  enum class Result {
    Key,        ///< a key code was taken
    NoKey,      ///< no key has come yet
    EndOfInput  ///< the input has ended (or failed): no key can ever come
  };

  /// Reads from `fd`, which stays owned by the caller and open while the
  /// object is used.
  explicit Keyboard(int fd = STDIN_FILENO);
  /// Leaves key mode.
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  /// Switches a terminal to key mode until leaveKeyMode(); does nothing for
  /// other input or when already in key mode. What has been typed ahead stays
  /// in the input.
  void enterKeyMode();
  /// Puts the terminal's settings back as they were at enterKeyMode().
  void leaveKeyMode();

  /// Takes one key code into `code` when one is there; returns at once.
  /// Once EndOfInput has been answered, every later call answers it.
  Result takeKey(unsigned char& code);

  /// True once the input has ended.
  bool inputEnded() const { return m_inputEnded; }

 private:
  int m_fd;
  bool m_inKeyMode = false;
  bool m_inputEnded = false;
};

#endif
