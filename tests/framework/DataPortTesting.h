// Shared pieces of the in-process data port tests: the ORB on 127.0.0.1,
// ports activated under an instance name, and a recording InPortCdr object
// that stands in for a foreign receiver.
#ifndef TESTS_FRAMEWORK_DATAPORTTESTING_H
#define TESTS_FRAMEWORK_DATAPORTTESTING_H

// The data types first: the port templates need their Any operators.
// clang-format off
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/idl/DataPortSkel.h>
#include <rtm/InPort.h>
#include <rtm/OutPort.h>
// clang-format on

#include <mutex>
#include <string>
#include <vector>

#include "orb/OrbRuntime.h"
#include "ports/ConnectorProperties.h"

namespace testing_support {

inline void startLoopbackOrb() {
  RTC::detail::OrbRuntime::instance().init({"-ORBendPoint", "giop:tcp:127.0.0.1:"});
}

inline RTC::TimedString timedString(const std::string& text, CORBA::ULong sec = 0,
                                    CORBA::ULong nsec = 0) {
  RTC::TimedString sample;
  sample.tm.sec = sec;
  sample.tm.nsec = nsec;
  sample.data = CORBA::string_dup(text.c_str());
  return sample;
}

/// Deactivates the object behind `reference` in the root POA without telling
/// anyone, as if its process had died.
inline void vanish(CORBA::Object_ptr reference) {
  PortableServer::POA_ptr poa = RTC::detail::OrbRuntime::instance().poa();
  PortableServer::ObjectId_var id = poa->reference_to_id(reference);
  poa->deactivate_object(id.in());
}

/// An InPortCdr that records the octets of every put and answers `status`.
class RecordingInPort : public POA_OpenRTM::InPortCdr {
 public:
  OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_samples.emplace_back(data.get_buffer(), data.get_buffer() + data.length());
    return status;
  }
  std::vector<std::vector<unsigned char>> samples() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples;
  }
  /// Activates this object and returns its stringified reference.
  std::string activate() {
    PortableServer::POA_ptr poa = RTC::detail::OrbRuntime::instance().poa();
    m_id = poa->activate_object(this);
    CORBA::Object_var object = poa->id_to_reference(m_id.in());
    CORBA::String_var ior = RTC::detail::OrbRuntime::instance().orb()->object_to_string(object);
    return ior.in();
  }
  void deactivate() { RTC::detail::OrbRuntime::instance().poa()->deactivate_object(m_id.in()); }

  OpenRTM::PortStatus status = OpenRTM::PORT_OK;

 private:
  std::mutex m_mutex;
  std::vector<std::vector<unsigned char>> m_samples;
  PortableServer::ObjectId_var m_id;
};

/// A connector profile that lists `port` alone, with push / corba_cdr and
/// `extra` string properties: notify_connect on it makes a connection of one
/// port (an OutPort then sends to whatever inport_ior names).
inline RTC::ConnectorProfile soloProfile(
    RTC::PortService_ptr port, const std::string& id,
    const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  RTC::ConnectorProfile profile;
  profile.name = "solo";
  profile.connector_id = id.c_str();
  profile.ports.length(1);
  profile.ports[0] = RTC::PortService::_duplicate(port);
  RTC::detail::appendString(profile.properties, "dataport.dataflow_type", "push");
  RTC::detail::appendString(profile.properties, "dataport.interface_type", "corba_cdr");
  for (const auto& property : extra) {
    RTC::detail::appendString(profile.properties, property.first.c_str(), property.second);
  }
  return profile;
}

}  // namespace testing_support

#endif
