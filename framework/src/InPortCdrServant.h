// The OpenRTM::InPortCdr object of one InPort connection: put() stores the
// octets it receives in the connection's SampleBuffer.
//
// Reference counted (the POA and the InPort each hold one); the buffer is
// shared, so a put still running after disconnect touches only live objects.
#ifndef FRAMEWORK_INPORTCDRSERVANT_H
#define FRAMEWORK_INPORTCDRSERVANT_H

#include <rtm/SystemLogger.h>
#include <rtm/idl/DataPortSkel.h>

#include <atomic>
#include <memory>
#include <string>

#include "SampleBuffer.h"

namespace RTC {
namespace detail {

class InPortCdrServant : public POA_OpenRTM::InPortCdr {
 public:
  InPortCdrServant(std::shared_ptr<SampleBuffer> buffer, const std::string& portName,
                   const std::string& connectorId, bool littleEndian);

  /// The byte order samples of this connection are marshalled in.
  void setLittleEndian(bool littleEndian) { m_littleEndian = littleEndian; }

  /// PORT_OK when stored; BUFFER_FULL when refused by a full buffer;
  /// BUFFER_TIMEOUT when a blocking write timed out; PORT_ERROR after
  /// disconnect. May block under the block policy.
  OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override;

 private:
  const std::shared_ptr<SampleBuffer> m_buffer;
  const std::string m_connectorId;
  std::atomic<bool> m_littleEndian;
  Logger rtclog;
};

}  // namespace detail
}  // namespace RTC

#endif
