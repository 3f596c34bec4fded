// The periodic execution context a component owns, served as
// RTC::ExecutionContextService.
//
// One thread per context drives its members: the owning component (handle 0)
// and components added with add_component. While a member is ACTIVE it gets
// onExecute then onStateUpdate once per period; in ERROR, onError. A callback
// that fails moves its member to ERROR (onAborting first); a member in
// another process that does not answer within the callback timeout is
// removed without further calls. State changes
// asked for from outside (activate, deactivate, reset) and rate changes run
// on the context's thread, so a member's callbacks never overlap. The period
// is kept against absolute deadlines on the monotonic clock; a late period
// makes the next start at once, without a catching-up burst.
//
// Thread-safe. The CORBA operations may come from any ORB thread.
#ifndef FRAMEWORK_EXECUTION_PERIODICEXECUTIONCONTEXT_H
#define FRAMEWORK_EXECUTION_PERIODICEXECUTIONCONTEXT_H

#include <rtm/RTC.h>
#include <rtm/SystemLogger.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "execution/ComponentActions.h"
#include "orb/CountedServant.h"

namespace RTC {
namespace detail {

class PeriodicExecutionContext : public virtual POA_RTC::ExecutionContextService,
                                 public CountedServant {
 public:
  struct Settings {
    double rate = 1000.0;            // exec_cxt.periodic.rate, Hz
    bool syncTransition = true;      // exec_cxt.sync_transition
    double transitionTimeout = 0.5;  // exec_cxt.transition_timeout, seconds
    // Call timeouts towards components and contexts in other processes.
    std::chrono::milliseconds callbackTimeout{10000};  // exec_cxt.callback_timeout
    std::chrono::milliseconds attachTimeout{2000};     // exec_cxt.attach_timeout
    std::chrono::milliseconds leaveTimeout{2000};      // exec_cxt.leave_timeout
  };
  /// The exec_cxt.* settings of `properties`; a bad value is logged and its
  /// default used.
  static Settings settingsFrom(const coil::Properties& properties, const Logger& log);

  /// A context owned by `owner`, whose callbacks `ownerActions` runs. Not
  /// started, not yet a CORBA object. REQUIRES: `ownerActions` outlives
  /// finish().
  PeriodicExecutionContext(RTObject_ptr owner, ComponentActions& ownerActions,
                           const Settings& settings, const std::string& ownerName);
  ~PeriodicExecutionContext() override;
  PeriodicExecutionContext(const PeriodicExecutionContext&) = delete;
  PeriodicExecutionContext& operator=(const PeriodicExecutionContext&) = delete;

  /// Activates the servant in the root POA; the reference stays the same for
  /// the life of the context.
  void activateObject();
  /// Deactivates the servant. REQUIRES: finish() has returned.
  void deactivateObject();
  /// Not duplicated; nil before activateObject().
  ExecutionContextService_ptr getRef() const { return m_ref.in(); }

  /// Ends the context for good: is_running() answers false at once; then it
  /// waits for the callback in progress to return, deactivates ACTIVE
  /// members (onDeactivated), runs onShutdown and stops the thread. Later
  /// start() calls fail. Blocks; REQUIRES: not called on the context's own
  /// thread.
  void finish();
  /// True on the context's own thread.
  bool onOwnThread() const { return std::this_thread::get_id() == m_threadId.load(); }

  // RTC::ExecutionContext
  CORBA::Boolean is_running() override;
  ReturnCode_t start() override;
  ReturnCode_t stop() override;
  CORBA::Double get_rate() override;
  ReturnCode_t set_rate(CORBA::Double rate) override;
  ReturnCode_t add_component(LightweightRTObject_ptr comp) override;
  ReturnCode_t remove_component(LightweightRTObject_ptr comp) override;
  ReturnCode_t activate_component(LightweightRTObject_ptr comp) override;
  ReturnCode_t deactivate_component(LightweightRTObject_ptr comp) override;
  ReturnCode_t reset_component(LightweightRTObject_ptr comp) override;
  LifeCycleState get_component_state(LightweightRTObject_ptr comp) override;
  ExecutionKind get_kind() override;
  // RTC::ExecutionContextService
  ExecutionContextProfile* get_profile() override;

 private:
  enum class Transition { None, Activate, Deactivate, Reset };

  struct Member {
    LightweightRTObject_var ref;
    LightweightRTObject_var control;  // for detach_context; nil for the owner
    RTObject_var asRTObject;          // nil when the member is no RTObject
    ComponentActions* actions = nullptr;
    std::unique_ptr<ComponentActions> ownedActions;  // for added components
    UniqueId handle = 0;
    LifeCycleState state = INACTIVE_STATE;
    Transition pending = Transition::None;
  };
  typedef std::shared_ptr<Member> MemberPtr;
  /// A member that gets callbacks this period, and the state it has for it.
  struct DueMember {
    MemberPtr member;
    LifeCycleState state;
  };

  // REQUIRES: m_mutex held.
  MemberPtr findLocked(LightweightRTObject_ptr comp) const;
  bool hasWorkLocked() const;
  std::chrono::steady_clock::duration periodLocked() const;
  /// Fills m_due with the ACTIVE and ERROR members. Their states change only
  /// on the context's thread, so they hold for the whole period.
  void collectDueLocked();

  ReturnCode_t requestTransition(LightweightRTObject_ptr comp, LifeCycleState from,
                                 Transition transition, LifeCycleState to);
  ReturnCode_t startThread();
  void stopThread(bool deactivateMembers);
  void run();
  /// Runs one period's callbacks for m_due, then empties it.
  void runPeriod();
  void runPendingWork(std::unique_lock<std::mutex>& lock);
  void runOnAll(Callback action);
  /// Runs one callback; a failure sends the member to ERROR.
  bool invoke(Member& member, Callback action);
  void enterError(Member& member);
  /// Removes a member that no longer answers; no call is made on it.
  void dropLost(Member& member);
  std::vector<MemberPtr> snapshot();

  Logger rtclog;
  RTObject_var m_owner;
  const bool m_syncTransition;
  const double m_transitionTimeout;
  const std::chrono::milliseconds m_callbackTimeout;
  const std::chrono::milliseconds m_attachTimeout;
  ExecutionContextService_var m_ref;
  PortableServer::POA_var m_poa;
  PortableServer::ObjectId_var m_objectId;
  bool m_objectActive = false;

  std::mutex m_controlMutex;  // serialises start, stop and finish
  std::thread m_thread;
  std::atomic<std::thread::id> m_threadId;
  std::atomic<bool> m_running{false};

  mutable std::mutex m_mutex;
  bool m_finished = false;               // set under both mutexes; read under either
  std::condition_variable m_wake;        // work for the context's thread
  std::condition_variable m_transition;  // a transition has completed
  std::vector<MemberPtr> m_members;      // m_members[0] is the owner
  std::vector<DueMember> m_due;          // the context's thread only; kept to reuse its storage
  double m_rate;
  bool m_rateChanged = false;
  bool m_deactivateOnStop = false;
};

}  // namespace detail
}  // namespace RTC

#endif
