// How the data ports call their peers: every call bounded by a client call
// timeout, and the failures that mean a peer is gone for good.
#ifndef FRAMEWORK_PEERCALLS_H
#define FRAMEWORK_PEERCALLS_H

#include <omniORB4/CORBA.h>

#include <chrono>

#include "PortSettings.h"

namespace RTC {
namespace detail {

/// `reference` with the handshake call timeout (port.call_timeout) set on it.
template <class Reference>
Reference* withCallTimeout(Reference* reference) {
  omniORB::setClientCallTimeout(
      reference, static_cast<CORBA::ULong>(PortSettings::current().callTimeout.count()));
  return reference;
}

/// The peer's object or process is gone: the object does not exist, or
/// nothing listens where it was.
inline bool peerGone(const CORBA::SystemException& e) {
  if (CORBA::OBJECT_NOT_EXIST::_downcast(&e) != nullptr) return true;
  return CORBA::TRANSIENT::_downcast(&e) != nullptr && e.minor() == omni::TRANSIENT_ConnectFailed;
}

/// The call got no answer: the peer may be stalled, or the link down.
inline bool noAnswer(const CORBA::SystemException& e) {
  return CORBA::TIMEOUT::_downcast(&e) != nullptr ||
         CORBA::COMM_FAILURE::_downcast(&e) != nullptr ||
         CORBA::TRANSIENT::_downcast(&e) != nullptr;
}

}  // namespace detail
}  // namespace RTC

#endif
