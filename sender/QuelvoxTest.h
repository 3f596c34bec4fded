// QuelvoxTest: the test sender component.
//
// Loads the text of "sendtext.xml" at initialisation and sends it, unchanged,
// as one RTC::TimedString sample on "outSpeakData" for every key pressed on
// the console, with a pause of 3000 ms after each send.
#ifndef SENDER_QUELVOXTEST_H
#define SENDER_QUELVOXTEST_H

// The data type's stubs come before the port templates that use them.
// clang-format off
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>
// clang-format on

#include <string>

#include "Keyboard.h"

/// The framework calls the callbacks one at a time; onExecute blocks until a
/// key has been read and the pause after the send is over, or until the
/// component's execution context stops running.
class QuelvoxTest : public RTC::DataFlowComponentBase {
 public:
  explicit QuelvoxTest(RTC::Manager* manager);
  ~QuelvoxTest() override;

  /// Registers "outSpeakData" and loads "sendtext.xml" from the current
  /// directory; prints "senddata.xml read error." when it cannot be opened.
  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onFinalize() override;
  /// Prints "QuelvoxTest Start".
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  /// Prints "QuelvoxTest Stop".
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  /// Prints "HIT ANY KEY", waits for a key, sends the text, prints
  /// "send data" and pauses 3000 ms. Once the console input has ended it
  /// only pauses briefly and sends nothing.
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

 private:
  /// True when a non-zero key code has been read; false when the input has
  /// ended or the component is stopping.
  bool waitForKey();
  /// Sleeps `milliseconds`, or less when the component is stopping.
  void pause(int milliseconds);
  /// False once the owning execution context has stopped running.
  bool isRunning();

  RTC::TimedString m_sample;
  RTC::OutPort<RTC::TimedString> m_outPort;
  std::string m_sendText;
  Keyboard m_keyboard;
};

#endif
