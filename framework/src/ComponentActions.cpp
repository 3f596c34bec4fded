#include "ComponentActions.h"

namespace RTC {
namespace detail {

namespace {
thread_local bool tlsInsideCallback = false;
}

RemoteComponentActions::RemoteComponentActions(LightweightRTObject_ptr component)
    : m_component(LightweightRTObject::_duplicate(component)) {
  try {
    m_dataFlow = DataFlowComponentAction::_narrow(component);
  } catch (const CORBA::Exception&) {
    m_dataFlow = DataFlowComponentAction::_nil();
  }
}

ReturnCode_t RemoteComponentActions::invoke(ComponentAction action, UniqueId handle) {
  try {
    switch (action) {
      case ComponentAction::Startup:
        return m_component->on_startup(handle);
      case ComponentAction::Shutdown:
        return m_component->on_shutdown(handle);
      case ComponentAction::Activated:
        return m_component->on_activated(handle);
      case ComponentAction::Deactivated:
        return m_component->on_deactivated(handle);
      case ComponentAction::Aborting:
        return m_component->on_aborting(handle);
      case ComponentAction::Error:
        return m_component->on_error(handle);
      case ComponentAction::Reset:
        return m_component->on_reset(handle);
      case ComponentAction::Execute:
        return CORBA::is_nil(m_dataFlow) ? RTC_OK : m_dataFlow->on_execute(handle);
      case ComponentAction::StateUpdate:
        return CORBA::is_nil(m_dataFlow) ? RTC_OK : m_dataFlow->on_state_update(handle);
      case ComponentAction::RateChanged:
        return CORBA::is_nil(m_dataFlow) ? RTC_OK : m_dataFlow->on_rate_changed(handle);
    }
  } catch (const CORBA::Exception&) {
    return RTC_ERROR;
  }
  return RTC_ERROR;
}

bool insideComponentCallback() { return tlsInsideCallback; }

CallbackScope::CallbackScope() : m_outer(tlsInsideCallback) { tlsInsideCallback = true; }

CallbackScope::~CallbackScope() { tlsInsideCallback = m_outer; }

}  // namespace detail
}  // namespace RTC
