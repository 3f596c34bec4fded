// The sending side of a connection of dataflow type "pull": write() puts
// the marshalled sample into the connection's buffer (dataport.buffer.*, 8
// samples by default, overwriting the oldest when full), and the InPort takes
// them one by one, oldest first, through this OpenRTM::OutPortCdr object
// when it reads.
//
// Thread-safe: offer() on the writer's thread, get() on ORB threads.
#ifndef FRAMEWORK_PORTS_OUTPORTCDRSERVANT_H
#define FRAMEWORK_PORTS_OUTPORTCDRSERVANT_H

#include <rtm/idl/DataPortSkel.h>
#include <rtm/idl/RTCSkel.h>

#include "orb/CountedServant.h"
#include "ports/SampleSink.h"

namespace RTC {
namespace detail {

class OutPortCdrServant : public virtual POA_OpenRTM::OutPortCdr, public CountedServant {
 public:
  explicit OutPortCdrServant(const BufferOptions& buffer) : m_buffer(buffer) {}

  /// PORT_OK with the oldest sample not yet taken; BUFFER_EMPTY with no
  /// octets when there is none.
  OpenRTM::PortStatus get(OpenRTM::CdrData_out data) override;
  SampleBuffer& buffer() { return m_buffer; }

 private:
  SampleBuffer m_buffer;
};

/// The OutPortCdr object of one connection, active from construction to
/// destruction.
class PullSource : public SampleSink {
 public:
  /// Throws CORBA::Exception when the object cannot be activated.
  explicit PullSource(const BufferOptions& buffer);
  ~PullSource() override;
  PullSource(const PullSource&) = delete;
  PullSource& operator=(const PullSource&) = delete;

  /// Appends dataport.corba_cdr.outport_ior (the stringified reference) and
  /// dataport.corba_cdr.outport_ref (the reference) to `properties`.
  void publishTo(SDOPackage::NVList& properties) const;

  bool offer(const CORBA::Octet* octets, std::size_t size) override;
  bool gone() const override { return false; }

 private:
  PortableServer::Servant_var<OutPortCdrServant> m_servant;
  PortableServer::ObjectId_var m_objectId;
  CORBA::Object_var m_reference;
};

}  // namespace detail
}  // namespace RTC

#endif
