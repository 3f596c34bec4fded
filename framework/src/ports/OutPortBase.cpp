/*
 * Passes each write to every connection through send(), then disconnects those it reports as lost;
 * this happens only after send() has returned and its locks are free again.
 */
#include <rtm/OutPortBase.h>

#include <vector>

#include "ports/OutPortConnections.h"
#include "ports/PortBaseImpl.h"

namespace RTC {

OutPortBase::OutPortBase(const char* name, const std::string& dataType)
    : PortBase(name), m_connections(std::make_shared<detail::OutPortConnections>(name, dataType)) {
  impl().servant->setRole(m_connections);
}

OutPortBase::~OutPortBase() = default;

bool OutPortBase::writeEncoded(const std::function<void(cdrStream&)>& encode) {
  std::vector<std::string> lost;
  const bool accepted = m_connections->send(encode, lost);
  for (const auto& id : lost) impl().servant->disconnect(id.c_str());
  return accepted;
}

}  // namespace RTC
