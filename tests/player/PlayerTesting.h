// Shared pieces of the player tests that run a manager in the test process:
// a component that sends speech packets through a real port connection, and
// the Base64 encoding that packets carry.
#ifndef TESTS_PLAYER_PLAYERTESTING_H
#define TESTS_PLAYER_PLAYERTESTING_H

// The data type's stubs come before the port templates that use them.
// clang-format off
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/OutPort.h>
// clang-format on

#include <cstdint>
#include <string>

#include "Base64Codec.h"

namespace test_player {

class SpeechSource : public RTC::DataFlowComponentBase {
 public:
  explicit SpeechSource(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager), m_outPort("outSpeakData", m_sample) {}
  RTC::ReturnCode_t onInitialize() override {
    addOutPort("outSpeakData", m_outPort);
    return RTC::RTC_OK;
  }
  /// Writes `text` as one sample; true when every connection took it.
  bool send(const std::string& text) {
    m_sample.data = CORBA::string_dup(text.c_str());
    return m_outPort.write();
  }
  RTC::PortService_ptr portRef() const { return m_outPort.getPortRef(); }

 private:
  RTC::TimedString m_sample;
  RTC::OutPort<RTC::TimedString> m_outPort;
};

inline std::string base64(const std::string& bytes) {
  Base64Codec codec;
  return codec.encode(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

}  // namespace test_player

#endif
