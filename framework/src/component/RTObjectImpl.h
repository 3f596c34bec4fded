// What stands behind an RTObject_impl: its configuration, ports, CORBA
// objects (component servant and owned execution context), the contexts it
// was attached to, and its life cycle as the manager drives it.
//
// Life cycle: Created -> (initialize) Alive -> (beginFinalize) Leaving ->
// (finalize, once out of the contexts it was attached to) Finalizing ->
// (teardown) Finalized. The manager calls the life-cycle functions from one
// thread at a time; everything the servant answers is thread-safe.
#ifndef FRAMEWORK_COMPONENT_RTOBJECTIMPL_H
#define FRAMEWORK_COMPONENT_RTOBJECTIMPL_H

#include <rtm/RTObject.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "execution/ComponentActions.h"

namespace RTC {

namespace detail {
class PeriodicExecutionContext;
class RTObjectServant;
}  // namespace detail

struct RTObject_impl::Impl : public detail::ComponentActions {
  enum class Stage { Created, Alive, Leaving, Finalizing, Finalized };

  explicit Impl(RTObject_impl& component);
  ~Impl() override;

  /// Runs one callback of the component, never two at a time; an exception
  /// from the callback becomes RTC_ERROR. Thread-safe.
  ReturnCode_t invoke(detail::Callback action, UniqueId handle) override;
  /// invoke() for a context reached over CORBA: PRECONDITION_NOT_MET unless
  /// the component is alive or leaving the contexts it was attached to, which
  /// deactivate it on the way.
  ReturnCode_t invokeFromPeer(detail::Callback action, UniqueId handle);

  // Life cycle, driven by the manager.
  /// REQUIRES: stage Created; called before initialize().
  void setProperties(const coil::Properties& properties);
  /// Activates the CORBA objects, hands the ports their owner and runs
  /// onInitialize. On failure the objects are deactivated again.
  ReturnCode_t initialize();
  /// Starts the owned context's thread. REQUIRES: initialize() succeeded.
  void startExecution();
  /// Marks the component as going (Leaving); exit() answers RTC_OK from now
  /// on and no context can attach it. Returns false when finalization has
  /// begun already.
  bool beginFinalize();
  /// Deactivates the component in the contexts it was attached to and leaves
  /// them, then ends the owned context (onDeactivated, onShutdown) and runs
  /// onFinalize. Blocks until the running callback returns.
  void finalize();
  /// Drops every port connection and deactivates the ports, the context and
  /// the component servant; calls in progress finish first.
  void deactivateObjects();

  Stage stage() const { return m_stage.load(); }
  const std::string& instanceName() const { return m_instanceName; }
  const std::string& typeName() const { return m_typeName; }
  coil::Properties& properties() { return m_properties; }
  RTObject_ptr objectRef() const { return m_ref.in(); }
  /// Not duplicated; nil before initialize().
  ExecutionContextService_ptr ownedContext() const;
  /// REQUIRES: initialize() succeeded.
  detail::PeriodicExecutionContext& executionContext() { return *m_context; }

  bool addPort(PortBase& port);

  // What the component servant answers (thread-safe).
  ReturnCode_t requestExit();
  CORBA::Boolean isAlive(ExecutionContext_ptr context);
  UniqueId attachContext(ExecutionContext_ptr context);
  ReturnCode_t detachContext(UniqueId handle);
  /// Duplicated; nil for an unknown handle.
  ExecutionContext_ptr getContext(UniqueId handle);
  ExecutionContextList* ownedContexts();
  ExecutionContextList* participatingContexts();
  UniqueId contextHandle(ExecutionContext_ptr context);
  ComponentProfile* componentProfile();
  PortServiceList* portRefs();

 private:
  /// REQUIRES: m_callbackMutex held.
  ReturnCode_t runCallbackLocked(detail::Callback action, UniqueId handle);
  bool acceptsCallbacks() const {
    Stage stage = m_stage.load();
    return stage == Stage::Alive || stage == Stage::Leaving;
  }
  void leaveAttachedContexts();
  /// A context may finish a removal later, on a thread of its own, by
  /// calling detach_context: waits for that call, m_leaveTimeout at most, so
  /// that the servant is still there to answer it.
  void awaitDetach(UniqueId handle);

  RTObject_impl& m_component;
  Logger rtclog;
  std::atomic<Stage> m_stage{Stage::Created};
  bool m_exitRequested = false;  // guarded by m_stageMutex
  std::mutex m_stageMutex;

  coil::Properties m_properties;
  std::string m_instanceName;
  std::string m_typeName;

  std::mutex m_callbackMutex;  // one callback at a time

  mutable std::mutex m_portsMutex;
  std::vector<PortBase*> m_ports;

  detail::RTObjectServant* m_servant = nullptr;
  PortableServer::POA_var m_poa;
  PortableServer::ObjectId_var m_objectId;
  RTObject_var m_ref;
  detail::PeriodicExecutionContext* m_context = nullptr;
  ExecutionContextService_var m_contextRef;

  mutable std::mutex m_attachedMutex;
  std::map<UniqueId, ExecutionContext_var> m_attached;  // references of our own
  std::condition_variable m_detached;                   // an entry left m_attached
  UniqueId m_nextAttachedHandle;
  std::chrono::milliseconds m_leaveTimeout{0};  // set by initialize()
};

}  // namespace RTC

#endif
