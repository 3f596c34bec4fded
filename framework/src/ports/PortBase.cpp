/*
 * Forwards the port's public calls to one PortServiceServant held by the Impl, which does the
 * naming, activation and closing; both sides keep their own logger, so setOwner() renames each.
 */
#include "ports/PortBaseImpl.h"

namespace RTC {

PortBase::PortBase(const char* name) : rtclog(name), m_impl(new Impl(name)) {}

PortBase::~PortBase() {
  try {
    // This also disconnects the peers; a CORBA exception leaving the destructor would end the
    // process.
    m_impl->servant->deactivate();
  } catch (const CORBA::Exception& e) {
    RTC_WARN(("port %s could not be closed: %s", m_impl->name.c_str(), e._name()));
  }
}

const char* PortBase::getName() const { return m_impl->name.c_str(); }

void PortBase::setOwner(RTObject_ptr owner, const std::string& instanceName) {
  m_impl->servant->activate(owner, instanceName);
  rtclog.setName((instanceName + "." + m_impl->name).c_str());
}

PortService_ptr PortBase::getPortRef() const { return m_impl->servant->reference(); }

PortProfile* PortBase::getPortProfile() const { return m_impl->servant->profile(); }

void PortBase::deactivatePort() { m_impl->servant->deactivate(); }

}  // namespace RTC
