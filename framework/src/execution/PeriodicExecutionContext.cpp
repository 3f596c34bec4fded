/*
 * Runs component callbacks from one dedicated thread, while CORBA operations on other threads
 * mostly just leave requests for it. An operation records its wish under m_mutex (a member's
 * pending transition, m_rateChanged, m_running) and wakes run(), which carries it out between
 * periods and signals m_transition for callers that wait. Callbacks run with m_mutex released, on
 * shared copies of the members, so they may call back into the context. m_controlMutex covers
 * starting and joining the thread and is taken before m_mutex. activateObject() has to precede
 * add_component(), which hands out m_ref, and finish() has to precede deactivateObject().
 */
#include "execution/PeriodicExecutionContext.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "orb/NVListConversion.h"
#include "orb/OrbRuntime.h"
#include "util/Settings.h"

namespace RTC {
namespace detail {

namespace {

// A period is kept within these bounds whatever rate is asked for, so the
// deadline arithmetic cannot overflow.
constexpr double kShortestPeriod = 1e-9;
// Also the upper limit settingsFrom() accepts for the transition timeout, so changing it changes
// that check too.
constexpr double kLongestPeriod = 1e6;

// Call timeouts are whole milliseconds, at least one, up to a day.
constexpr double kLongestCallTimeout = 86400;

// The finite test keeps out NaN and infinity. A tiny rate still passes: 1e-320 makes 1 / rate
// infinite, which periodLocked() cuts to kLongestPeriod.
bool validRate(double rate) { return std::isfinite(rate) && rate > 0.0; }

// The call timeout in seconds at `key`; a bad value is logged and `fallback` kept.
std::chrono::milliseconds callTimeout(const coil::Properties& properties, const char* key,
                                      std::chrono::milliseconds fallback, const Logger& rtclog) {
  try {
    double seconds = numberSetting(properties, key);
    // NaN fails both comparisons and so ends in the warning as well.
    if (seconds > 0.0 && seconds <= kLongestCallTimeout) {
      // Rounds up, so a positive setting never becomes a zero timeout: 0.0004 s gives 1 ms, 1.5 s
      // gives 1500 ms.
      return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
    }
    RTC_WARN(("%s %g is out of range; using %g s", key, seconds, fallback.count() / 1000.0));
  } catch (const ConfigError& e) {
    RTC_WARN(("%s; using %g s", e.what(), fallback.count() / 1000.0));
  }
  return fallback;
}

std::string formatNumber(double value) {
  std::ostringstream text;
  // The default of 6 digits would show 1234567.5 as 1.23457e+06; 15 digits keep it whole and still
  // print 0.1 as 0.1.
  text.precision(15);
  text << value;
  return text.str();
}

const char* actionName(Callback action) {
  switch (action) {
    case Callback::Startup:
      return "onStartup";
    case Callback::Shutdown:
      return "onShutdown";
    case Callback::Activated:
      return "onActivated";
    case Callback::Deactivated:
      return "onDeactivated";
    case Callback::Aborting:
      return "onAborting";
    case Callback::Error:
      return "onError";
    case Callback::Reset:
      return "onReset";
    case Callback::Execute:
      return "onExecute";
    case Callback::StateUpdate:
      return "onStateUpdate";
    case Callback::RateChanged:
      return "onRateChanged";
  }
  return "callback";
}

// Whether a failure of `action` in `state` sends the member to ERROR.
bool failureIsError(Callback action, LifeCycleState state) {
  // The callbacks left to the default keep the member's state: a failed onReset leaves it in
  // ERROR, a failed onStartup leaves it INACTIVE. A member already in ERROR is not sent there
  // again, which would repeat onAborting.
  switch (action) {
    case Callback::Activated:
    case Callback::Deactivated:
    case Callback::Execute:
    case Callback::StateUpdate:
      return state != ERROR_STATE;
    case Callback::RateChanged:
      return state == ACTIVE_STATE;
    default:
      return false;
  }
}

}  // namespace

// Each setting has its own try block, so one bad value costs only that setting its configured
// value and the rest are still read.
PeriodicExecutionContext::Settings PeriodicExecutionContext::settingsFrom(
    const coil::Properties& properties, const Logger& rtclog) {
  Settings settings;
  try {
    double rate = numberSetting(properties, "exec_cxt.periodic.rate");
    if (validRate(rate)) {
      settings.rate = rate;
    } else {
      RTC_WARN(("exec_cxt.periodic.rate %g is not a positive rate; using %g", rate, settings.rate));
    }
  } catch (const ConfigError& e) {
    RTC_WARN(("%s; using %g Hz", e.what(), settings.rate));
  }
  try {
    settings.syncTransition = yesNoSetting(properties, "exec_cxt.sync_transition");
  } catch (const ConfigError& e) {
    RTC_WARN(("%s; using YES", e.what()));
  }
  try {
    double timeout = numberSetting(properties, "exec_cxt.transition_timeout");
    // Zero is allowed here, unlike for the call timeouts: requestTransition() then looks at the
    // outcome without waiting for it.
    if (timeout >= 0.0 && timeout <= kLongestPeriod) {
      settings.transitionTimeout = timeout;
    } else {
      RTC_WARN(("exec_cxt.transition_timeout %g is out of range; using %g", timeout,
                settings.transitionTimeout));
    }
  } catch (const ConfigError& e) {
    RTC_WARN(("%s; using %g s", e.what(), settings.transitionTimeout));
  }
  settings.callbackTimeout =
      callTimeout(properties, "exec_cxt.callback_timeout", settings.callbackTimeout, rtclog);
  settings.attachTimeout =
      callTimeout(properties, "exec_cxt.attach_timeout", settings.attachTimeout, rtclog);
  settings.leaveTimeout =
      callTimeout(properties, "exec_cxt.leave_timeout", settings.leaveTimeout, rtclog);
  return settings;
}

PeriodicExecutionContext::PeriodicExecutionContext(RTObject_ptr owner,
                                                   ComponentActions& ownerActions,
                                                   const Settings& settings,
                                                   const std::string& ownerName)
    : rtclog((ownerName + ".ec").c_str()),
      m_owner(RTObject::_duplicate(owner)),
      m_syncTransition(settings.syncTransition),
      m_transitionTimeout(settings.transitionTimeout),
      m_callbackTimeout(settings.callbackTimeout),
      m_attachTimeout(settings.attachTimeout),
      m_rate(validRate(settings.rate) ? settings.rate : Settings().rate) {
  // The owner goes in first and stays at index 0. Removal searches from begin() + 1 and
  // get_profile() counts from 1, and both rely on this entry being there. Its actions are
  // borrowed, so ownedActions stays empty.
  auto self = std::make_shared<Member>();
  self->ref = LightweightRTObject::_duplicate(owner);
  self->asRTObject = RTObject::_duplicate(owner);
  self->actions = &ownerActions;
  self->handle = 0;
  m_members.push_back(self);
}

PeriodicExecutionContext::~PeriodicExecutionContext() {
  std::lock_guard<std::mutex> control(m_controlMutex);
  // Destroying a joinable std::thread terminates the process, so a thread that is still running,
  // or has ended unjoined, is joined here. Members are not deactivated on this path.
  if (m_thread.joinable()) stopThread(false);
}

void PeriodicExecutionContext::activateObject() {
  m_poa = PortableServer::POA::_duplicate(OrbRuntime::instance().poa());
  m_objectId = m_poa->activate_object(this);
  CORBA::Object_var object = m_poa->id_to_reference(m_objectId.in());
  m_ref = ::RTC::ExecutionContextService::_narrow(object.in());
  m_objectActive = true;
}

void PeriodicExecutionContext::deactivateObject() {
  if (!m_objectActive) return;
  // Cleared before the call, so a second deactivateObject() does nothing even when this one
  // throws.
  m_objectActive = false;
  try {
    m_poa->deactivate_object(m_objectId.in());
  } catch (const CORBA::Exception&) {
    // Already gone with the POA.
  }
}

void PeriodicExecutionContext::finish() {
  std::lock_guard<std::mutex> control(m_controlMutex);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under m_mutex as well because add_component() reads it under that mutex alone. The inner
    // block ends before stopThread(), which locks m_mutex again.
    m_finished = true;
  }
  stopThread(true);
}

CORBA::Boolean PeriodicExecutionContext::is_running() { return m_running.load(); }

ReturnCode_t PeriodicExecutionContext::start() {
  // The context's thread would otherwise join itself below, or block on m_controlMutex while
  // finish() holds it and waits for this very thread.
  if (onOwnThread()) return PRECONDITION_NOT_MET;
  std::lock_guard<std::mutex> control(m_controlMutex);
  if (m_finished || m_running) return PRECONDITION_NOT_MET;
  // A stop() asked for on the context's own thread leaves the thread to join.
  if (m_thread.joinable()) m_thread.join();
  return startThread();
}

ReturnCode_t PeriodicExecutionContext::stop() {
  if (onOwnThread()) {
    // The thread cannot wait for itself: it ends once this callback returns.
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_controlMutex is left alone on this path: another thread may hold it while joining this
    // one, and neither would get on.
    if (!m_running) return PRECONDITION_NOT_MET;
    m_running = false;
    m_wake.notify_all();
    m_transition.notify_all();
    return RTC_OK;
  }
  std::lock_guard<std::mutex> control(m_controlMutex);
  if (!m_running) return PRECONDITION_NOT_MET;
  stopThread(false);
  return RTC_OK;
}

ReturnCode_t PeriodicExecutionContext::startThread() {
  // Set before the thread exists; otherwise run() could find it false and leave its loop at once.
  m_running = true;
  m_thread = std::thread([this] { run(); });
  return RTC_OK;
}

void PeriodicExecutionContext::stopThread(bool deactivateMembers) {
  {
    // run() and requestTransition() test these flags under m_mutex before they sleep, so changing
    // them under it means no wake-up is lost. The lock is released before the join because the
    // thread needs it to finish.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_deactivateOnStop = deactivateMembers;
    m_wake.notify_all();
    m_transition.notify_all();
  }
  if (m_thread.joinable()) m_thread.join();
}

CORBA::Double PeriodicExecutionContext::get_rate() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_rate;
}

ReturnCode_t PeriodicExecutionContext::set_rate(CORBA::Double rate) {
  if (!validRate(rate)) return BAD_PARAMETER;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_rate = rate;
  // Counts as work for the loop. Several calls before the thread gets to it result in one
  // onRateChanged, and a change made while stopped is announced after the next start().
  m_rateChanged = true;
  m_wake.notify_all();
  return RTC_OK;
}

ReturnCode_t PeriodicExecutionContext::add_component(LightweightRTObject_ptr comp) {
  if (CORBA::is_nil(comp)) return BAD_PARAMETER;
  {
    // m_mutex, not m_controlMutex: a callback on the context's thread may add
    // a component while finish() holds that one and waits for the thread.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finished || findLocked(comp)) return PRECONDITION_NOT_MET;
  }
  auto member = std::make_shared<Member>();
  try {
    // The attach and narrow calls can take up to the attach timeout and the component may call
    // back into this context, so no lock is held here.
    member->control = privateReference<LightweightRTObject>(comp, m_attachTimeout);
    member->handle = member->control->attach_context(m_ref.in());
    // A nil result is accepted: such a member is driven like the others but left out of
    // get_profile().
    member->asRTObject = RTObject::_narrow(member->control.in());
  } catch (const CORBA::Exception& e) {
    RTC_WARN(("add_component: the component did not attach: %s", e._name()));
    return BAD_PARAMETER;
  }
  if (member->handle < 0) return BAD_PARAMETER;
  member->ref = LightweightRTObject::_duplicate(comp);
  member->ownedActions.reset(new RemoteComponentActions(comp, m_callbackTimeout));
  member->actions = member->ownedActions.get();
  std::lock_guard<std::mutex> lock(m_mutex);
  // Checked again because m_mutex was free during the remote calls: finish() or another add of the
  // same component may have come in between.
  if (m_finished || findLocked(comp)) return PRECONDITION_NOT_MET;
  m_members.push_back(member);
  return RTC_OK;
}

ReturnCode_t PeriodicExecutionContext::remove_component(LightweightRTObject_ptr comp) {
  if (CORBA::is_nil(comp)) return BAD_PARAMETER;
  MemberPtr removed;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The search skips the owner, so asking to remove it is answered as BAD_PARAMETER.
    auto found = std::find_if(m_members.begin() + 1, m_members.end(),
                              [&](const MemberPtr& m) { return m->ref->_is_equivalent(comp); });
    if (found == m_members.end()) return BAD_PARAMETER;
    // INACTIVE and ERROR members may leave. A pending transition blocks removal, since the thread
    // may be running its callback.
    if ((*found)->state == ACTIVE_STATE || (*found)->pending != Transition::None) {
      return PRECONDITION_NOT_MET;
    }
    removed = *found;
    m_members.erase(found);
  }
  try {
    // The member is already out of m_members and the lock is released, so a failure to detach is
    // logged and the removal still counts as done.
    removed->control->detach_context(removed->handle);
  } catch (const CORBA::Exception& e) {
    RTC_WARN(("remove_component: detach_context failed: %s", e._name()));
  }
  return RTC_OK;
}

ReturnCode_t PeriodicExecutionContext::activate_component(LightweightRTObject_ptr comp) {
  return requestTransition(comp, INACTIVE_STATE, Transition::Activate, ACTIVE_STATE);
}

ReturnCode_t PeriodicExecutionContext::deactivate_component(LightweightRTObject_ptr comp) {
  return requestTransition(comp, ACTIVE_STATE, Transition::Deactivate, INACTIVE_STATE);
}

ReturnCode_t PeriodicExecutionContext::reset_component(LightweightRTObject_ptr comp) {
  return requestTransition(comp, ERROR_STATE, Transition::Reset, INACTIVE_STATE);
}

ReturnCode_t PeriodicExecutionContext::requestTransition(LightweightRTObject_ptr comp,
                                                         LifeCycleState from, Transition transition,
                                                         LifeCycleState to) {
  if (CORBA::is_nil(comp)) return BAD_PARAMETER;
  std::unique_lock<std::mutex> lock(m_mutex);
  MemberPtr member = findLocked(comp);
  if (!member) return BAD_PARAMETER;
  if (!m_running) return PRECONDITION_NOT_MET;
  // A repeated request joins the one already pending and waits for the same outcome; a different
  // one is refused until that is settled.
  if (member->pending == Transition::None) {
    if (member->state != from) return PRECONDITION_NOT_MET;
    member->pending = transition;
    m_wake.notify_all();
  } else if (member->pending != transition) {
    return PRECONDITION_NOT_MET;
  }
  // The context's own thread runs the transition only after this returns.
  if (!m_syncTransition || onOwnThread()) return RTC_OK;
  // Waiting releases m_mutex, which lets the thread run the callback. A timeout does not withdraw
  // the request: it stays pending and may still be carried out later.
  m_transition.wait_for(lock, std::chrono::duration<double>(m_transitionTimeout),
                        [&] { return member->pending == Transition::None || !m_running; });
  // The outcome is read from the state. For an activation, ACTIVE is success, ERROR means
  // onActivated failed, and still INACTIVE, as after a timeout, gives RTC_ERROR.
  if (member->state == to) return RTC_OK;
  if (member->state == ERROR_STATE) return PRECONDITION_NOT_MET;
  return RTC_ERROR;
}

LifeCycleState PeriodicExecutionContext::get_component_state(LightweightRTObject_ptr comp) {
  if (CORBA::is_nil(comp)) return CREATED_STATE;
  std::lock_guard<std::mutex> lock(m_mutex);
  MemberPtr member = findLocked(comp);
  // The return type has no room for an error, so CREATED_STATE stands for a component that is not
  // a member.
  return member ? member->state : CREATED_STATE;
}

ExecutionKind PeriodicExecutionContext::get_kind() { return PERIODIC; }

ExecutionContextProfile* PeriodicExecutionContext::get_profile() {
  ExecutionContextProfile_var profile = new ExecutionContextProfile;
  profile->kind = PERIODIC;
  profile->owner = RTObject::_duplicate(m_owner.in());
  coil::Properties properties;
  properties.setProperty("type", "PeriodicExecutionContext");
  properties.setProperty("sync_transition", m_syncTransition ? "YES" : "NO");
  properties.setProperty("transition_timeout", formatNumber(m_transitionTimeout));
  std::lock_guard<std::mutex> lock(m_mutex);
  profile->rate = m_rate;
  properties.setProperty("rate", formatNumber(m_rate));
  profile->properties = toNVList(properties);
  CORBA::ULong count = 0;
  // Sized for all members but the owner, then cut to those that are RTObjects: with two added
  // members of which one is not, the length goes from 2 to 1.
  profile->participants.length(static_cast<CORBA::ULong>(m_members.size() - 1));
  for (std::size_t i = 1; i < m_members.size(); ++i) {
    if (CORBA::is_nil(m_members[i]->asRTObject)) continue;
    profile->participants[count++] = RTObject::_duplicate(m_members[i]->asRTObject.in());
  }
  profile->participants.length(count);
  return profile._retn();
}

PeriodicExecutionContext::MemberPtr PeriodicExecutionContext::findLocked(
    LightweightRTObject_ptr comp) const {
  for (const MemberPtr& member : m_members) {
    // Compares the objects referred to, not the pointers, as callers pass references of their own.
    if (member->ref->_is_equivalent(comp)) return member;
  }
  return nullptr;
}

bool PeriodicExecutionContext::hasWorkLocked() const {
  if (m_rateChanged) return true;
  return std::any_of(m_members.begin(), m_members.end(),
                     [](const MemberPtr& m) { return m->pending != Transition::None; });
}

std::chrono::steady_clock::duration PeriodicExecutionContext::periodLocked() const {
  // 1000 Hz gives 0.001 s. A rate of 1e12 Hz is held at 1e-9 s, since a shorter period could
  // truncate to zero clock ticks and the deadline would stop advancing.
  double seconds = std::min(std::max(1.0 / m_rate, kShortestPeriod), kLongestPeriod);
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
}

std::vector<PeriodicExecutionContext::MemberPtr> PeriodicExecutionContext::snapshot() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Copying the shared pointers lets callers iterate unlocked while members are added or dropped,
  // and keeps a dropped Member alive until they are done.
  return m_members;
}

void PeriodicExecutionContext::run() {
  // Stored before the first callback, so that onOwnThread() is already right inside onStartup.
  m_threadId = std::this_thread::get_id();
  // Wake at the deadline: the default timer slack (50 us) would make every
  // period start late by about that much.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  runOnAll(Callback::Startup);

  using Clock = std::chrono::steady_clock;
  // Taken after onStartup, so the first period is due at once and a slow startup does not count as
  // lateness.
  Clock::time_point deadline = Clock::now();
  std::unique_lock<std::mutex> lock(m_mutex);
  while (m_running) {
    if (hasWorkLocked()) {
      // Read beforehand because runPendingWork() clears the flag. A faster rate then applies at
      // once: going from 0.1 Hz to 1000 Hz pulls a deadline 8 s away to 1 ms from now, while a
      // slower rate leaves the near deadline alone.
      bool rateChanged = m_rateChanged;
      runPendingWork(lock);
      if (rateChanged) deadline = std::min(deadline, Clock::now() + periodLocked());
      continue;
    }
    Clock::time_point now = Clock::now();
    if (now < deadline) {
      // Ends at the deadline, on a notification or spuriously; going round the loop again sorts
      // out which.
      m_wake.wait_until(lock, deadline);
      continue;
    }
    // With a deadline at 100 ms and a period of 10 ms, callbacks that end at 104 ms make the next
    // deadline 110 ms, and ones that end at 125 ms make it 125 ms.
    Clock::duration period = periodLocked();
    collectDueLocked();
    lock.unlock();
    runPeriod();
    lock.lock();
    // A late period makes the next one start at once, with no catching up.
    deadline = std::max(deadline + period, Clock::now());
  }
  bool deactivate = m_deactivateOnStop;
  lock.unlock();

  if (deactivate) {
    for (const MemberPtr& member : snapshot()) {
      bool active;
      {
        std::lock_guard<std::mutex> guard(m_mutex);
        active = member->state == ACTIVE_STATE;
      }
      // m_mutex must be free here because invoke() takes it on failure. The state is set only on
      // success, as a failing onDeactivated has already put the member in ERROR or dropped it.
      if (active && invoke(*member, Callback::Deactivated)) {
        std::lock_guard<std::mutex> guard(m_mutex);
        member->state = INACTIVE_STATE;
      }
    }
  }
  runOnAll(Callback::Shutdown);

  lock.lock();
  // Requests that came too late to be run are dropped, so they neither block later requests nor
  // take effect after a restart.
  for (const MemberPtr& member : m_members) member->pending = Transition::None;
  m_transition.notify_all();
  // Thread ids can be reused once a thread has ended, so a stale one could make an unrelated
  // thread pass for the context's own.
  m_threadId = std::thread::id();
}

void PeriodicExecutionContext::collectDueLocked() {
  for (const MemberPtr& member : m_members) {
    if (member->state == ACTIVE_STATE || member->state == ERROR_STATE) {
      // The shared pointer keeps the member alive through runPeriod() even if remove_component()
      // takes it out meanwhile.
      m_due.push_back({member, member->state});
    }
  }
}

void PeriodicExecutionContext::runPeriod() {
  for (const DueMember& due : m_due) {
    Member& member = *due.member;
    if (due.state == ACTIVE_STATE) {
      // onStateUpdate is skipped when onExecute fails. The member is then in ERROR, but its first
      // onError comes in the next period because due.state is still ACTIVE.
      if (invoke(member, Callback::Execute)) invoke(member, Callback::StateUpdate);
    } else {
      invoke(member, Callback::Error);
    }
  }
  m_due.clear();
}

// Entered and left with `lock` held, but released while callbacks run. The requests are copied and
// m_rateChanged cleared first, so a set_rate() made during a callback is seen on the next pass.
void PeriodicExecutionContext::runPendingWork(std::unique_lock<std::mutex>& lock) {
  bool rateChanged = m_rateChanged;
  m_rateChanged = false;
  std::vector<std::pair<MemberPtr, Transition>> work;
  for (const MemberPtr& member : m_members) {
    if (member->pending != Transition::None) work.emplace_back(member, member->pending);
  }
  lock.unlock();

  if (rateChanged) runOnAll(Callback::RateChanged);
  for (auto& item : work) {
    Member& member = *item.first;
    LifeCycleState next = ERROR_STATE;
    bool ok = false;
    switch (item.second) {
      case Transition::Activate:
        ok = invoke(member, Callback::Activated);
        next = ACTIVE_STATE;
        break;
      case Transition::Deactivate:
        ok = invoke(member, Callback::Deactivated);
        next = INACTIVE_STATE;
        break;
      case Transition::Reset:
        ok = invoke(member, Callback::Reset);
        next = INACTIVE_STATE;
        break;
      case Transition::None:
        break;
    }
    // State and pending change under one lock, so a waiting caller cannot see the request settled
    // with the old state. On failure the state is left as invoke() put it.
    std::lock_guard<std::mutex> guard(m_mutex);
    if (ok) member.state = next;
    member.pending = Transition::None;
  }

  lock.lock();
  // Signalled once for the whole batch, so a caller waiting for the first member may also wait for
  // the callbacks of the others.
  m_transition.notify_all();
}

void PeriodicExecutionContext::runOnAll(Callback action) {
  for (const MemberPtr& member : snapshot()) invoke(*member, action);
}

bool PeriodicExecutionContext::invoke(Member& member, Callback action) {
  // Snapshots and m_due can still hold a member that was dropped a moment ago; this keeps further
  // calls from it. m_mutex must not be held by the caller.
  if (member.actions->lost()) return false;
  ReturnCode_t result = member.actions->invoke(action, member.handle);
  if (result == RTC_OK) return true;
  // Asked again because the call just made may be what found the component gone. Such a member is
  // dropped without onAborting and without entering ERROR.
  if (member.actions->lost()) {
    RTC_WARN(("%s of handle %ld: the component does not answer; it leaves the context",
              actionName(action), static_cast<long>(member.handle)));
    dropLost(member);
    return false;
  }
  RTC_WARN(("%s of handle %ld returned %d", actionName(action), static_cast<long>(member.handle),
            static_cast<int>(result)));
  bool toError;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    toError = failureIsError(action, member.state);
  }
  if (toError) enterError(member);
  return false;
}

void PeriodicExecutionContext::enterError(Member& member) {
  // Called directly rather than through invoke(), so a failing onAborting is neither logged nor
  // judged and the member goes to ERROR regardless. The state changes only afterwards, so
  // onAborting still sees the old one.
  member.actions->invoke(Callback::Aborting, member.handle);
  if (member.actions->lost()) {
    dropLost(member);
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  member.state = ERROR_STATE;
}

void PeriodicExecutionContext::dropLost(Member& member) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Starts after the owner, which therefore stays whatever happens. `member` remains valid after
  // the erase because the calling loop holds its own shared pointer.
  m_members.erase(std::remove_if(m_members.begin() + 1, m_members.end(),
                                 [&](const MemberPtr& m) { return m.get() == &member; }),
                  m_members.end());
  // Releases a caller waiting in requestTransition(); the state is unchanged, so a pending
  // activation is answered with RTC_ERROR.
  member.pending = Transition::None;
  m_transition.notify_all();
}

}  // namespace detail
}  // namespace RTC
