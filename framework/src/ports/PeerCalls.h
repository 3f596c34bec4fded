// How the data ports call their peers: every call bounded by a client call
// timeout, and the failures that mean a peer is gone for good.
#ifndef FRAMEWORK_PORTS_PEERCALLS_H
#define FRAMEWORK_PORTS_PEERCALLS_H

#include <omniORB4/CORBA.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "ports/PortSettings.h"

namespace RTC {
namespace detail {

/// `timeout` in the milliseconds omniORB takes, at most its largest value.
inline CORBA::ULong timeoutMs(std::chrono::milliseconds timeout) {
  const long long largest = std::numeric_limits<CORBA::ULong>::max();
  return static_cast<CORBA::ULong>(std::min<long long>(timeout.count(), largest));
}

/// `reference` with the handshake call timeout (port.call_timeout) set on it,
/// times `calls` for a call that itself makes up to that many calls to
/// other peers before it answers (connect).
template <class Reference>
Reference* withCallTimeout(Reference* reference, unsigned calls = 1) {
  if (CORBA::is_nil(reference)) return reference;
  omniORB::setClientCallTimeout(reference, timeoutMs(PortSettings::current().callTimeout * calls));
  return reference;
}

/// `reference` with the check timeout (port.check_timeout) set on it.
template <class Reference>
Reference* withCheckTimeout(Reference* reference) {
  if (CORBA::is_nil(reference)) return reference;
  omniORB::setClientCallTimeout(reference, timeoutMs(PortSettings::current().checkTimeout));
  return reference;
}

/// For notify_connect on ports[index] of a connection of `ports` ports: each
/// port from there on checks the others and tells the next one.
inline unsigned handshakeCalls(CORBA::ULong ports, CORBA::ULong index) {
  return 2 * (ports > index ? ports - index : 1);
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
