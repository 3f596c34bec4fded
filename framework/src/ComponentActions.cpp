/*
 * Maps each Callback value to the matching CORBA call on a component and turns a CORBA exception
 * into RTC_ERROR, so the caller sees only a return code. Separately, a per-thread flag, held by
 * CallbackScope, tells code whether it runs inside a callback.
 */
#include "ComponentActions.h"

namespace RTC {
namespace detail {

namespace {
thread_local bool tlsInsideCallback = false;
}

RemoteComponentActions::RemoteComponentActions(LightweightRTObject_ptr component)
    : m_component(LightweightRTObject::_duplicate(component)) {
  // Narrowing may have to ask the remote object for its type, so it can throw; the reference then
  // stays nil for this object's lifetime.
  try {
    m_dataFlow = DataFlowComponentAction::_narrow(component);
  } catch (const CORBA::Exception&) {
    m_dataFlow = DataFlowComponentAction::_nil();
  }
}

ReturnCode_t RemoteComponentActions::invoke(Callback action, UniqueId handle) {
  try {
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
        // Nil answers RTC_OK, since lacking data-flow callbacks is not a failure.
        return CORBA::is_nil(m_dataFlow) ? RTC_OK : m_dataFlow->on_execute(handle);
      case Callback::StateUpdate:
        return CORBA::is_nil(m_dataFlow) ? RTC_OK : m_dataFlow->on_state_update(handle);
      case Callback::RateChanged:
        return CORBA::is_nil(m_dataFlow) ? RTC_OK : m_dataFlow->on_rate_changed(handle);
    }
  } catch (const CORBA::Exception&) {
    return RTC_ERROR;
  }
  return RTC_ERROR;
}

bool insideComponentCallback() { return tlsInsideCallback; }

// Saving the previous value lets scopes nest: an inner destructor restores true, the outermost
// false.
CallbackScope::CallbackScope() : m_outer(tlsInsideCallback) { tlsInsideCallback = true; }

CallbackScope::~CallbackScope() { tlsInsideCallback = m_outer; }

}  // namespace detail
}  // namespace RTC
