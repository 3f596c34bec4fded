/*
 * Carries the samples of a pull connection from the writer to the InPort: offer() copies the
 * octets into the servant's buffer, and a remote get() moves the oldest out. PullSource keeps the
 * servant active meanwhile.
 */
#include "ports/OutPortCdrServant.h"

#include "orb/OrbRuntime.h"
#include "ports/ConnectorProperties.h"

namespace RTC {
namespace detail {

OpenRTM::PortStatus OutPortCdrServant::get(OpenRTM::CdrData_out data) {
  CdrSample sample;
  if (!m_buffer.take(sample)) {
    data = new OpenRTM::CdrData;
    return OpenRTM::BUFFER_EMPTY;
  }
  const CORBA::ULong size = static_cast<CORBA::ULong>(sample.size);
  // The release flag (true) makes the sequence own the octets that the sample gives up, so they
  // are freed once, without a second copy.
  data = new OpenRTM::CdrData(size, size, sample.octets.release(), true);
  return OpenRTM::PORT_OK;
}

PullSource::PullSource(const BufferOptions& buffer) : m_servant(new OutPortCdrServant(buffer)) {
  PortableServer::POA_ptr poa = OrbRuntime::instance().poa();
  m_objectId = poa->activate_object(m_servant.in());
  try {
    m_reference = poa->id_to_reference(m_objectId.in());
  } catch (const CORBA::Exception&) {
    // A constructor that throws gets no destructor call, so the activation is undone here.
    poa->deactivate_object(m_objectId.in());
    throw;
  }
}

PullSource::~PullSource() {
  m_servant->buffer().close();
  try {
    OrbRuntime::instance().poa()->deactivate_object(m_objectId.in());
  } catch (const CORBA::Exception&) {
    // The ORB is gone already.
  }
}

void PullSource::publishTo(SDOPackage::NVList& properties) const {
  CORBA::String_var ior = OrbRuntime::instance().orb()->object_to_string(m_reference.in());
  appendString(properties, "dataport.corba_cdr.outport_ior", ior.in());
  appendObject(properties, "dataport.corba_cdr.outport_ref", m_reference.in());
}

bool PullSource::offer(const CORBA::Octet* octets, std::size_t size) {
  return storeCopy(m_servant->buffer(), octets, size);
}

}  // namespace detail
}  // namespace RTC
