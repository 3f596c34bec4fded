// The callbacks an execution context drives, for a component of this process
// or one reached over CORBA.
#ifndef FRAMEWORK_COMPONENTACTIONS_H
#define FRAMEWORK_COMPONENTACTIONS_H

#include <rtm/RTC.h>

namespace RTC {
namespace detail {

enum class Callback {
  Startup,
  Shutdown,
  Activated,
  Deactivated,
  Aborting,
  Error,
  Reset,
  Execute,
  StateUpdate,
  RateChanged
};

/// Runs one callback of one component. Implementations never throw: a
/// failure of any kind is answered as a ReturnCode_t other than RTC_OK.
class ComponentActions {
 public:
  virtual ~ComponentActions() = default;
  virtual ReturnCode_t invoke(Callback action, UniqueId handle) = 0;
};

/// The callbacks of a component in another process (or reached through its
/// reference), as CORBA calls.
class RemoteComponentActions : public ComponentActions {
 public:
  /// REQUIRES: `component` is not nil.
  explicit RemoteComponentActions(LightweightRTObject_ptr component);
  ReturnCode_t invoke(Callback action, UniqueId handle) override;

 private:
  LightweightRTObject_var m_component;
  // Nil when the component has no data-flow callbacks.
  DataFlowComponentAction_var m_dataFlow;
};

/// True on a thread that is inside a component callback run by the framework.
bool insideComponentCallback();

/// Marks the current thread as inside a component callback while it lives.
class CallbackScope {
 public:
  CallbackScope();
  ~CallbackScope();
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;

 private:
  bool m_outer;
};

}  // namespace detail
}  // namespace RTC

#endif
