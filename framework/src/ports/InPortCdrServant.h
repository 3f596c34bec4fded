// The OpenRTM::InPortCdr object of one InPort connection: put() stores the
// octets it receives in the connection's SampleBuffer.
//
// Reference counted (the POA and the InPort each hold one); the buffer is
// shared, so a put still running after disconnect touches only live objects.
#ifndef FRAMEWORK_PORTS_INPORTCDRSERVANT_H
#define FRAMEWORK_PORTS_INPORTCDRSERVANT_H

#include <rtm/idl/DataPortSkel.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "orb/CountedServant.h"
#include "ports/SampleBuffer.h"
#include "ports/SampleCheck.h"
#include "util/RepeatedWarnings.h"

namespace RTC {
namespace detail {

class InPortCdrServant : public virtual POA_OpenRTM::InPortCdr, public CountedServant {
 public:
  /// `roundTrip` checks each sample; `warnings` are the port's.
  InPortCdrServant(std::shared_ptr<SampleBuffer> buffer, InPortBase::RoundTrip roundTrip,
                   std::shared_ptr<RepeatedWarnings> warnings, const std::string& connectorId,
                   bool littleEndian);

  /// The byte order samples of this connection are marshalled in.
  void setLittleEndian(bool littleEndian) { m_littleEndian = littleEndian; }
  /// When the last put arrived, or when this object was made.
  std::chrono::steady_clock::time_point lastPut() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_lastPut));
  }

  /// PORT_OK when stored; BUFFER_FULL when refused by a full buffer (too
  /// many samples or octets); BUFFER_TIMEOUT when a blocking write timed out;
  /// PORT_ERROR for a sample that does not decode, and after disconnect. May
  /// block under the block policy.
  OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override;

 private:
  void warn(const char* kind, const char* format, ...) __attribute__((format(printf, 3, 4)));

  const std::shared_ptr<SampleBuffer> m_buffer;
  const InPortBase::RoundTrip m_roundTrip;
  const std::shared_ptr<RepeatedWarnings> m_warnings;
  const std::string m_connectorId;
  std::atomic<bool> m_littleEndian;
  std::atomic<std::chrono::steady_clock::rep> m_lastPut;
};

}  // namespace detail
}  // namespace RTC

#endif
