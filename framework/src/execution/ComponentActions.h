// The callbacks an execution context drives, for a component of this process
// or one reached over CORBA.
#ifndef FRAMEWORK_EXECUTION_COMPONENTACTIONS_H
#define FRAMEWORK_EXECUTION_COMPONENTACTIONS_H

#include <rtm/RTC.h>

#include <atomic>
#include <chrono>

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
  /// True once the component has stopped answering (no reply within the
  /// call timeout, connection refused or lost, object gone); it is not
  /// called again.
  virtual bool lost() const { return false; }
};

/// The callbacks of a component in another process (or reached through its
/// reference), as CORBA calls bounded by a call timeout. Thread-safe.
class RemoteComponentActions : public ComponentActions {
 public:
  /// Calls `component` through references of its own, each call bounded by
  /// `timeout`. May ask the component for its type, within that timeout.
  /// REQUIRES: `component` is not nil.
  RemoteComponentActions(LightweightRTObject_ptr component, std::chrono::milliseconds timeout);
  ReturnCode_t invoke(Callback action, UniqueId handle) override;
  bool lost() const override { return m_lost.load(); }

 private:
  ReturnCode_t call(Callback action, UniqueId handle);

  LightweightRTObject_var m_component;
  // Nil when the component has no data-flow callbacks.
  DataFlowComponentAction_var m_dataFlow;
  std::atomic<bool> m_lost{false};
};

/// A reference to the object of `reference` that is this caller's alone:
/// omniORB keeps a call timeout in the reference, and the caller of an
/// operation may share the one it passed.
CORBA::Object_ptr privateReference(CORBA::Object_ptr reference);

/// Bounds every call on `reference` by `timeout` (at least 1 ms).
void setCallTimeout(CORBA::Object_ptr reference, std::chrono::milliseconds timeout);

/// privateReference() as the interface `T`, without asking the object, with
/// every call on it bounded by `timeout`.
template <class T>
typename T::_ptr_type privateReference(typename T::_ptr_type reference,
                                       std::chrono::milliseconds timeout) {
  CORBA::Object_var copy = privateReference(static_cast<CORBA::Object_ptr>(reference));
  // Set on the narrowed reference: narrowing may make a new one.
  typename T::_ptr_type narrowed = T::_unchecked_narrow(copy.in());
  setCallTimeout(narrowed, timeout);
  return narrowed;
}

/// True for the system exceptions that show a peer unreachable rather than
/// failing: no reply in time, no connection, object gone.
bool peerUnreachable(const CORBA::SystemException& e);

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
