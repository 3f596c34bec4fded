// Shared pieces of the player tests that run a manager in the test process:
// its start, component registration, and a component that sends speech
// packets through a real port connection.
#ifndef TESTS_PLAYER_PLAYERTESTING_H
#define TESTS_PLAYER_PLAYERTESTING_H

// The data type's stubs come before the port templates that use them.
// clang-format off
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>
// clang-format on

#include <cstdint>
#include <string>
#include <vector>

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

 private:
  RTC::TimedString m_sample;
  RTC::OutPort<RTC::TimedString> m_outPort;
};

/// Starts this process's manager with the command line `args` (program name
/// first) and lets it run in the background.
inline RTC::Manager* startManager(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  RTC::Manager* manager = RTC::Manager::init(static_cast<int>(args.size()), argv.data());
  manager->activateManager();
  manager->runManager(true);
  return manager;
}

/// Registers `Component` with `manager` under the type name `type`.
template <class Component>
void registerComponentType(RTC::Manager* manager, const char* type) {
  const char* profile[] = {"implementation_id", type,       "type_name", type,
                           "version",           "1.0.0",    "kind",      "DataFlowComponent",
                           "activity_type",     "SPORADIC", "language",  "C++",
                           "lang_type",         "compile",  ""};
  coil::Properties properties(profile);
  manager->registerFactory(
      properties, [](RTC::Manager* m) -> RTC::RTObject_impl* { return new Component(m); },
      [](RTC::RTObject_impl* component) { delete component; });
}

inline std::string base64(const std::string& bytes) {
  Base64Codec codec;
  return codec.encode(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

}  // namespace test_player

#endif
