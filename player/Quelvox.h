// Quelvox: the wave player component. Plays the sound element of each speech
// packet arriving on "inSpeakData" and prints its annotation elements.
//
// The framework calls the callbacks one at a time; onExecute blocks until
// the packet's sound has been played.
#ifndef QUELVOX_PLAYER_QUELVOX_H
#define QUELVOX_PLAYER_QUELVOX_H

// The data type's stubs come before the port templates that use them.
// clang-format off
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>
// clang-format on

#include <cstdint>

#include "Base64Codec.h"

class Quelvox : public RTC::DataFlowComponentBase {
 public:
  explicit Quelvox(RTC::Manager* manager);
  ~Quelvox() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onFinalize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId exec_handle) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId exec_handle) override;
  /// Takes at most one packet from "inSpeakData" and speaks it: "Speak",
  /// playback, "Done!", then the annotations; "ERROR1" for a packet without
  /// a sound element. Blocks until playback has ended, or until the
  /// execution context stops, which cuts the sound.
  RTC::ReturnCode_t onExecute(RTC::UniqueId exec_handle) override;

 private:
  Quelvox(const Quelvox&) = delete;
  Quelvox& operator=(const Quelvox&) = delete;

  // False once the execution context stops (the component or the process
  // is ending).
  bool isRunning();

  RTC::TimedString m_sample;
  RTC::InPort<RTC::TimedString> m_inPort;
  // The work copy of the current packet, NUL-terminated; only ever grows.
  char* m_scratch;
  std::int32_t m_scratchSize;
  Base64Codec m_codec;
};

#endif
