/*
 * Lets a component be driven through its CORBA reference, with a time limit on the calls and
 * failures turned into RTC_ERROR. invoke() passes a callback to call(), which picks the remote
 * operation, and m_lost records that the peer could not be reached. A separate flag for each
 * thread, set by CallbackScope, tells whether the thread is inside a component callback.
 */
#include "execution/ComponentActions.h"

#include <algorithm>

#include "orb/OrbRuntime.h"

namespace RTC {
namespace detail {

namespace {
thread_local bool tlsInsideCallback = false;
}

CORBA::Object_ptr privateReference(CORBA::Object_ptr reference) {
  if (CORBA::is_nil(reference)) return CORBA::Object::_nil();
  CORBA::ORB_ptr orb = OrbRuntime::instance().orb();
  // omniORB keeps a call timeout with the object reference, so the trip through a string yields a
  // separate one and the caller's stays unaffected.
  CORBA::String_var ior = orb->object_to_string(reference);
  return orb->string_to_object(ior.in());
}

void setCallTimeout(CORBA::Object_ptr reference, std::chrono::milliseconds timeout) {
  if (CORBA::is_nil(reference)) return;
  // omniORB takes 0 as no limit, so 0 or a negative value is raised to 1 ms.
  omniORB::setClientCallTimeout(
      reference,
      static_cast<CORBA::ULong>(std::max<std::chrono::milliseconds::rep>(1, timeout.count())));
}

bool peerUnreachable(const CORBA::SystemException& e) {
  return dynamic_cast<const CORBA::TIMEOUT*>(&e) != nullptr ||
         dynamic_cast<const CORBA::TRANSIENT*>(&e) != nullptr ||
         dynamic_cast<const CORBA::COMM_FAILURE*>(&e) != nullptr ||
         dynamic_cast<const CORBA::OBJECT_NOT_EXIST*>(&e) != nullptr;
}

RemoteComponentActions::RemoteComponentActions(LightweightRTObject_ptr component,
                                               std::chrono::milliseconds timeout)
    : m_component(privateReference<LightweightRTObject>(component, timeout)) {
  try {
    m_dataFlow = DataFlowComponentAction::_narrow(m_component.in());
    // A narrowed reference may be a new one, without the timeout.
    setCallTimeout(m_dataFlow.in(), timeout);
  } catch (const CORBA::SystemException& e) {
    // A component without data-flow operations, or one whose narrowing failed, is left with a nil
    // m_dataFlow; call() checks for that.
    m_dataFlow = DataFlowComponentAction::_nil();
    if (peerUnreachable(e)) m_lost = true;
  } catch (const CORBA::Exception&) {
    m_dataFlow = DataFlowComponentAction::_nil();
  }
}

ReturnCode_t RemoteComponentActions::invoke(Callback action, UniqueId handle) {
  // Returns at once, so that a lost peer does not cost a full timeout on each call.
  if (m_lost) return RTC_ERROR;
  try {
    return call(action, handle);
  } catch (const CORBA::SystemException& e) {
    if (peerUnreachable(e)) m_lost = true;
  } catch (const CORBA::Exception&) {
  }
  return RTC_ERROR;
}

ReturnCode_t RemoteComponentActions::call(Callback action, UniqueId handle) {
  switch (action) {
    case Callback::Startup:
      return m_component->on_startup(handle);
    case Callback::Shutdown:
      return m_component->on_shutdown(handle);
    case Callback::Activated:
      return m_component->on_activated(handle);
    case Callback::Deactivated:
      return m_component->on_deactivated(handle);
    case Callback::Aborting:
      return m_component->on_aborting(handle);
    case Callback::Error:
      return m_component->on_error(handle);
    case Callback::Reset:
      return m_component->on_reset(handle);
    case Callback::Execute:
      // Lacking the data-flow operations is no error: the step counts as done.
      return CORBA::is_nil(m_dataFlow) ? RTC_OK : m_dataFlow->on_execute(handle);
    case Callback::StateUpdate:
      return CORBA::is_nil(m_dataFlow) ? RTC_OK : m_dataFlow->on_state_update(handle);
    case Callback::RateChanged:
      return CORBA::is_nil(m_dataFlow) ? RTC_OK : m_dataFlow->on_rate_changed(handle);
  }
  return RTC_ERROR;
}

bool insideComponentCallback() { return tlsInsideCallback; }

// Remembering the earlier value makes scopes nest: an inner one restores true, the outermost
// false.
CallbackScope::CallbackScope() : m_outer(tlsInsideCallback) { tlsInsideCallback = true; }

CallbackScope::~CallbackScope() { tlsInsideCallback = m_outer; }

}  // namespace detail
}  // namespace RTC
