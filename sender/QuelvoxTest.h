// QuelvoxTest: the test sender component.
//
// Loads the text of "sendtext.xml" at initialisation and sends it, unchanged,
// as one RTC::TimedString sample on "outSpeakData" for every key pressed on
// the console, no sooner than 3000 ms after the previous send.
#ifndef SENDER_QUELVOXTEST_H
#define SENDER_QUELVOXTEST_H

// The data type's stubs come before the port templates that use them.
// clang-format off
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>
// clang-format on

#include <chrono>
#include <functional>
#include <string>

#include "Keyboard.h"

/// The framework calls the callbacks one at a time. No callback blocks:
/// onExecute returns at once while no key has come or while the pause after
/// a send lasts, so that deactivation and shutdown complete whatever the
/// sender is doing. The console is in key mode while the component is active.
class QuelvoxTest : public RTC::DataFlowComponentBase {
 public:
  explicit QuelvoxTest(RTC::Manager* manager);
  ~QuelvoxTest() override;

  /// Registers "outSpeakData" and loads "sendtext.xml" from the current
  /// directory; prints "senddata.xml read error." when it cannot be opened
  /// or nothing of it can be read.
  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onFinalize() override;
  /// Prints "QuelvoxTest Start" and puts the console in key mode.
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  /// Prints "QuelvoxTest Stop" and puts the console back.
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  /// One step of the send cycle: once 3000 ms have passed since the last
  /// send, prints "HIT ANY KEY" (once per wait); when a key has come, sends
  /// the text and prints "send data". Once the console input has ended it
  /// does nothing.
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

 protected:
  typedef std::function<std::chrono::steady_clock::time_point()> Clock;
  /// A sender that tells the time by `clock`, which may be called from any
  /// thread that runs the callbacks.
  QuelvoxTest(RTC::Manager* manager, Clock clock);

 private:
  /// True when a non-zero key code has been taken.
  bool takeKey();

  RTC::TimedString m_sample;
  RTC::OutPort<RTC::TimedString> m_outPort;
  std::string m_sendText;
  Keyboard m_keyboard;
  Clock m_clock;
  /// The earliest time of the next send.
  std::chrono::steady_clock::time_point m_nextSend;
  /// "HIT ANY KEY" has been printed for the wait in progress.
  bool m_prompted = false;
};

#endif
