/*
 * Each fetch() makes one remote get, compares the octets with those taken before and passes new
 * ones to the receiver by a direct local call. Failures go to the shared warnings and, like an
 * empty buffer, return false.
 */
#include "ports/PullConsumer.h"

#include "ports/PeerCalls.h"
#include "ports/PortStatusName.h"

namespace RTC {
namespace detail {

PullConsumer::PullConsumer(const std::string& connectorId, OpenRTM::OutPortCdr_ptr outport,
                           PortableServer::Servant_var<InPortCdrServant> receiver,
                           std::shared_ptr<RepeatedWarnings> warnings)
    : m_id(connectorId),
      m_outport(OpenRTM::OutPortCdr::_duplicate(outport)),
      m_receiver(std::move(receiver)),
      m_warnings(std::move(warnings)) {}

bool PullConsumer::fetch() {
  // Held across the remote call, so a second caller waits for it and then compares against its
  // sample.
  std::lock_guard<std::mutex> lock(m_mutex);
  omniORB::setClientCallTimeout(m_outport.in(), timeoutMs(PortSettings::current().putTimeout));
  OpenRTM::CdrData_var data;
  OpenRTM::PortStatus status = OpenRTM::PORT_ERROR;
  try {
    status = m_outport->get(data.out());
  } catch (const CORBA::SystemException& e) {
    m_warnings->warn(e._name(), "connection " + m_id + ": the sender's get failed: " + e._name());
    return false;
  }
  if (status == OpenRTM::BUFFER_EMPTY) return false;
  if (status != OpenRTM::PORT_OK) {
    m_warnings->warn(statusName(status),
                     "connection " + m_id + ": the sender answered get with " + statusName(status));
    return false;
  }
  std::string octets(reinterpret_cast<const char*>(data->get_buffer()), data->length());
  if (octets == m_last) return false;
  // Remembered before put() answers: a sample the receiver turns down is not offered again when
  // the sender repeats it.
  m_last.swap(octets);
  return m_receiver->put(data.in()) == OpenRTM::PORT_OK;
}

}  // namespace detail
}  // namespace RTC
