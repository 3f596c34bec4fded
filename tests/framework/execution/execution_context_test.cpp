// The periodic execution context a component owns: states, transitions and
// their answers, the period, rate changes, added components, and a context of
// another kind that a component leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <string>
#include <thread>

#include "framework/ProbeComponent.h"
#include "orb/OrbRuntime.h"
#include "support/WaitFor.h"

namespace {

using namespace std::chrono_literals;
using probe::ProbeComponent;
using testing_support::waitFor;

// Each case gets a newly created component and works on the context that component owns, so exact
// counts such as `== 1` concern that case alone. Requests go through the context's CORBA
// reference, while callback counts are read directly from the component in this process.
class ExecutionContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probe::registerProbe("Driven");
    m_component = probe::createProbe("Driven");
    // A fatal failure here skips the test body but not TearDown, which is why TearDown checks the
    // pointer before it ends the component.
    ASSERT_NE(m_component, nullptr);
  }
  void TearDown() override {
    if (m_component != nullptr) probe::exitAndWait(m_component);
  }

  // The answer comes once the transition is over or the transition timeout has passed, so after
  // RTC_OK the cases read the state and the transition's callback counts without waiting.
  RTC::ReturnCode_t activate() { return context()->activate_component(self()); }
  RTC::ReturnCode_t deactivate() { return context()->deactivate_component(self()); }
  RTC::LifeCycleState state() { return context()->get_component_state(self()); }
  RTC::ExecutionContext_ptr context() { return m_component->context(); }
  // Callers treat this reference as borrowed and do not release it. A case that needs a reference
  // beyond its component's end duplicates it first.
  RTC::RTObject_ptr self() { return m_component->getObjRef(); }
  int count(probe::Callback callback) { return m_component->counts[callback]; }

  ProbeComponent* m_component = nullptr;
};

TEST_F(ExecutionContextTest, RunsOnceInitializedAndStartsInactive) {
  EXPECT_TRUE(context()->is_running());
  EXPECT_EQ(state(), RTC::INACTIVE_STATE);
  EXPECT_EQ(context()->get_kind(), RTC::PERIODIC);
  EXPECT_DOUBLE_EQ(context()->get_rate(), 1000.0);
  // Waited for, because the case does not count on the startup callback having run by the time
  // createProbe returns.
  EXPECT_TRUE(waitFor([&] { return count(probe::Startup) == 1; }));
  // Nothing is executed while inactive.
  std::this_thread::sleep_for(20ms);
  // At 1000 Hz the 20 ms pause spans about twenty periods, so a context that executed inactive
  // components would show here.
  EXPECT_EQ(count(probe::Execute), 0);
}

TEST_F(ExecutionContextTest, ActivationRunsOnTheContextThreadAndExecutesEachPeriod) {
  ASSERT_EQ(activate(), RTC::RTC_OK);
  EXPECT_EQ(state(), RTC::ACTIVE_STATE);
  EXPECT_EQ(count(probe::Activated), 1);
  // Although the component lives in this process, the callback must not run on the thread that
  // asked for the activation.
  EXPECT_NE(m_component->activatedOn.load(), std::this_thread::get_id());
  EXPECT_TRUE(
      waitFor([&] { return count(probe::Execute) >= 20 && count(probe::StateUpdate) >= 20; }));

  ASSERT_EQ(deactivate(), RTC::RTC_OK);
  EXPECT_EQ(state(), RTC::INACTIVE_STATE);
  EXPECT_EQ(count(probe::Deactivated), 1);
  // Taken after the deactivation was answered, so a single further onExecute during the pause
  // makes the counts differ.
  int executed = count(probe::Execute);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(count(probe::Execute), executed);
}

TEST_F(ExecutionContextTest, TransitionsFromTheWrongStateAreRefused) {
  EXPECT_EQ(deactivate(), RTC::PRECONDITION_NOT_MET);
  EXPECT_EQ(context()->reset_component(self()), RTC::PRECONDITION_NOT_MET);
  ASSERT_EQ(activate(), RTC::RTC_OK);
  EXPECT_EQ(activate(), RTC::PRECONDITION_NOT_MET);
  EXPECT_EQ(context()->reset_component(self()), RTC::PRECONDITION_NOT_MET);
  // The refused second activation must not have reached the component's callback either.
  EXPECT_EQ(count(probe::Activated), 1);
}

TEST_F(ExecutionContextTest, UnknownOrNilComponentsAreBadParameters) {
  probe::registerProbe("Stranger");
  ProbeComponent* stranger = probe::createProbe("Stranger");
  ASSERT_NE(stranger, nullptr);
  // The stranger is alive and has a context of its own. It is refused for not being a member here,
  // not for being unreachable.
  EXPECT_EQ(context()->activate_component(stranger->getObjRef()), RTC::BAD_PARAMETER);
  EXPECT_EQ(context()->deactivate_component(stranger->getObjRef()), RTC::BAD_PARAMETER);
  EXPECT_EQ(context()->reset_component(stranger->getObjRef()), RTC::BAD_PARAMETER);
  // This operation returns a state and no return code, so CREATED_STATE is the answer for anything
  // that is not a member, nil included.
  EXPECT_EQ(context()->get_component_state(stranger->getObjRef()), RTC::CREATED_STATE);
  EXPECT_EQ(context()->activate_component(RTC::LightweightRTObject::_nil()), RTC::BAD_PARAMETER);
  EXPECT_EQ(context()->get_component_state(RTC::LightweightRTObject::_nil()), RTC::CREATED_STATE);
  EXPECT_EQ(context()->add_component(RTC::LightweightRTObject::_nil()), RTC::BAD_PARAMETER);
  EXPECT_EQ(context()->remove_component(stranger->getObjRef()), RTC::BAD_PARAMETER);
  probe::exitAndWait(stranger);
}

TEST_F(ExecutionContextTest, FailingExecuteLeadsToErrorUntilReset) {
  ASSERT_EQ(activate(), RTC::RTC_OK);
  // Set while the component is active: the next onExecute returns the error, and the context moves
  // the component to the error state by itself.
  m_component->results[probe::Execute] = RTC::RTC_ERROR;
  ASSERT_TRUE(waitFor([&] { return state() == RTC::ERROR_STATE; }));
  // onError repeats for as long as the error state lasts, whereas onAborting comes once, on
  // entering it.
  EXPECT_TRUE(waitFor([&] { return count(probe::Error) >= 5; }));
  EXPECT_EQ(count(probe::Aborting), 1);
  int executed = count(probe::Execute);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(count(probe::Execute), executed);
  EXPECT_EQ(activate(), RTC::PRECONDITION_NOT_MET);

  // Cleared before the reset, since otherwise the first onExecute after the new activation would
  // lead straight back to the error state.
  m_component->results[probe::Execute] = RTC::RTC_OK;
  ASSERT_EQ(context()->reset_component(self()), RTC::RTC_OK);
  EXPECT_EQ(state(), RTC::INACTIVE_STATE);
  EXPECT_EQ(count(probe::Reset), 1);
  EXPECT_EQ(activate(), RTC::RTC_OK);
}

TEST_F(ExecutionContextTest, FailingResetStaysInError) {
  ASSERT_EQ(activate(), RTC::RTC_OK);
  // The error comes from onStateUpdate this time; a failure there ends in the error state just as
  // one from onExecute does.
  m_component->results[probe::StateUpdate] = RTC::RTC_ERROR;
  ASSERT_TRUE(waitFor([&] { return state() == RTC::ERROR_STATE; }));
  m_component->results[probe::Reset] = RTC::RTC_ERROR;
  EXPECT_EQ(context()->reset_component(self()), RTC::PRECONDITION_NOT_MET);
  EXPECT_EQ(state(), RTC::ERROR_STATE);
  // Still one: staying in error after a refused reset does not count as entering it again.
  EXPECT_EQ(count(probe::Aborting), 1);
}

TEST_F(ExecutionContextTest, FailingActivationAnswersPreconditionNotMet) {
  m_component->results[probe::Activated] = RTC::RTC_ERROR;
  // A failed activation does not fall back to inactive. The component is in error and has had
  // onAborting by the time the caller gets its answer.
  EXPECT_EQ(activate(), RTC::PRECONDITION_NOT_MET);
  EXPECT_EQ(state(), RTC::ERROR_STATE);
  EXPECT_EQ(count(probe::Aborting), 1);
}

TEST_F(ExecutionContextTest, ActivationSlowerThanTheTimeoutAnswersError) {
  // The default transition timeout is 0.5 s.
  m_component->activateDelayMs = 1500;
  // The callback takes 1500 ms, three times the timeout, so the error must come from the timeout.
  // The 450 ms bound leaves 50 ms of tolerance and rules out an immediate refusal.
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(activate(), RTC::RTC_ERROR);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 450ms);
  // The transition still completes.
  EXPECT_TRUE(waitFor([&] { return state() == RTC::ACTIVE_STATE; }));
}

TEST_F(ExecutionContextTest, RateMustBePositive) {
  // NaN and infinity need cases of their own: NaN compares false with everything, so a test for
  // `rate <= 0` lets it pass, and infinity is positive but would give a period of zero.
  for (double rate : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(rate);
    EXPECT_EQ(context()->set_rate(rate), RTC::BAD_PARAMETER);
  }
  EXPECT_DOUBLE_EQ(context()->get_rate(), 1000.0);
  EXPECT_EQ(count(probe::RateChanged), 0);
}

TEST_F(ExecutionContextTest, RateChangeIsAnnouncedAndApplied) {
  ASSERT_EQ(context()->set_rate(100.0), RTC::RTC_OK);
  EXPECT_DOUBLE_EQ(context()->get_rate(), 100.0);
  // The new rate can be read at once, but its announcement to the component is waited for.
  EXPECT_TRUE(waitFor([&] { return count(probe::RateChanged) == 1; }));
  ASSERT_EQ(activate(), RTC::RTC_OK);
  ASSERT_TRUE(waitFor([&] { return count(probe::Execute) >= 11; }));
  // The component is still active and goes on recording start times, so the lock is held while
  // they are read.
  std::lock_guard<std::mutex> lock(m_component->timesMutex);
  auto& starts = m_component->executeStarts;
  // At 100 Hz ten periods take 100 ms; a late first wake-up may shorten the
  // measured span by its delay, never the period.
  EXPECT_GE(starts[10] - starts[0], 80ms);
}

TEST_F(ExecutionContextTest, ALatePeriodIsNotCaughtUpWithABurst) {
  ASSERT_EQ(context()->set_rate(100.0), RTC::RTC_OK);
  // The first period alone is late: measured from a slow one, a burst that
  // makes up for it would hide behind its length.
  m_component->executeDelayMs = 60;
  // Limits the delay to one onExecute. Both values are set before the activation so that the very
  // first period is the late one.
  m_component->delayedExecutes = 1;
  ASSERT_EQ(activate(), RTC::RTC_OK);
  // Eight starts are needed, 0 to 7. The first runs from 0 to 60 ms, so start 1 comes at about 60
  // and start 7, six periods of 10 ms later, at about 120: a span of 60 ms. With catching up,
  // starts 1 to 6 would all come at about 60 and start 7 at 70, a span of only 10 ms.
  ASSERT_TRUE(waitFor([&] { return count(probe::Execute) >= 8; }));
  std::lock_guard<std::mutex> lock(m_component->timesMutex);
  auto& starts = m_component->executeStarts;
  // The period after the late one starts at once; the six after it keep to
  // the period from there instead of making up for the missed ones (which
  // would squeeze five of them into a few milliseconds).
  EXPECT_GE(starts[7] - starts[1], 55ms);
}

TEST_F(ExecutionContextTest, CallbacksNeverOverlap) {
  ASSERT_EQ(activate(), RTC::RTC_OK);
  // Keeps each onExecute busy for a millisecond, so that a second callback entering meanwhile has
  // a real chance of being noticed.
  m_component->executeDelayMs = 1;
  // A peer driving the same component over CORBA while its context runs.
  RTC::DataFlowComponentAction_var remote = RTC::DataFlowComponentAction::_narrow(self());
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(remote->on_execute(0), RTC::RTC_OK);
    remote->on_state_update(0);
  }
  EXPECT_FALSE(m_component->overlapped);
}

TEST_F(ExecutionContextTest, ProfileDescribesThePeriodicContext) {
  RTC::ExecutionContextService_var service = RTC::ExecutionContextService::_narrow(context());
  ASSERT_FALSE(CORBA::is_nil(service));
  RTC::ExecutionContextProfile_var profile = service->get_profile();
  EXPECT_EQ(profile->kind, RTC::PERIODIC);
  EXPECT_DOUBLE_EQ(profile->rate, 1000.0);
  EXPECT_TRUE(profile->owner->_is_equivalent(self()));
  // The owner has a field of its own and is not listed among the participants, which are the
  // components added later.
  EXPECT_EQ(profile->participants.length(), 0u);
  bool typed = false;
  for (CORBA::ULong i = 0; i < profile->properties.length(); ++i) {
    const char* value = nullptr;
    // The extracted string still belongs to the profile's Any: it is not freed here and is valid
    // as long as the profile. The assertion also requires each property to hold a string.
    ASSERT_TRUE(profile->properties[i].value >>= value);
    if (std::string(profile->properties[i].name) == "type") {
      typed = std::string(value) == "PeriodicExecutionContext";
    }
  }
  EXPECT_TRUE(typed);
}

TEST_F(ExecutionContextTest, StartAndStopAnswerAsTheStateRequires) {
  EXPECT_EQ(context()->start(), RTC::PRECONDITION_NOT_MET);
  ASSERT_EQ(context()->stop(), RTC::RTC_OK);
  EXPECT_FALSE(context()->is_running());
  // Read without waiting: onShutdown must have run before stop() answers.
  EXPECT_EQ(count(probe::Shutdown), 1);
  EXPECT_EQ(context()->stop(), RTC::PRECONDITION_NOT_MET);
  // The component is inactive, which would normally allow this; the refusal is due to the stopped
  // context.
  EXPECT_EQ(activate(), RTC::PRECONDITION_NOT_MET);
  ASSERT_EQ(context()->start(), RTC::RTC_OK);
  EXPECT_TRUE(context()->is_running());
  EXPECT_EQ(activate(), RTC::RTC_OK);
}

TEST_F(ExecutionContextTest, AddedComponentIsDrivenAndAttached) {
  probe::registerProbe("Guest");
  ProbeComponent* guest = probe::createProbe("Guest");
  ASSERT_NE(guest, nullptr);
  RTC::RTObject_ptr guestRef = guest->getObjRef();
  ASSERT_EQ(context()->add_component(guestRef), RTC::RTC_OK);
  EXPECT_EQ(context()->add_component(guestRef), RTC::PRECONDITION_NOT_MET);
  EXPECT_EQ(context()->get_component_state(guestRef), RTC::INACTIVE_STATE);
  // The guest's own context has handle 0, and attached ones are numbered from 1000.
  EXPECT_EQ(guestRef->get_context_handle(context()), 1000);
  EXPECT_TRUE(guestRef->is_alive(context()));
  RTC::ExecutionContextList_var participating = guestRef->get_participating_contexts();
  ASSERT_EQ(participating->length(), 1u);
  EXPECT_TRUE(participating[0]->_is_equivalent(context()));

  ASSERT_EQ(context()->activate_component(guestRef), RTC::RTC_OK);
  // The guest was never activated in its own context, so these executions come from the host's.
  EXPECT_TRUE(waitFor([&] { return guest->counts[probe::Execute] >= 5; }));
  // An active member cannot be removed; it has to be deactivated first.
  EXPECT_EQ(context()->remove_component(guestRef), RTC::PRECONDITION_NOT_MET);
  ASSERT_EQ(context()->deactivate_component(guestRef), RTC::RTC_OK);
  ASSERT_EQ(context()->remove_component(guestRef), RTC::RTC_OK);
  EXPECT_EQ(guestRef->get_context_handle(context()), -1);
  EXPECT_FALSE(guestRef->is_alive(context()));
  EXPECT_EQ(context()->get_component_state(guestRef), RTC::CREATED_STATE);
  probe::exitAndWait(guest);
}

TEST_F(ExecutionContextTest, ExitingComponentLeavesTheContextsItWasAddedTo) {
  probe::registerProbe("Leaving");
  ProbeComponent* guest = probe::createProbe("Leaving");
  ASSERT_NE(guest, nullptr);
  // Duplicated because the context is asked about this reference after the guest has been
  // destroyed.
  RTC::RTObject_var guestRef = RTC::RTObject::_duplicate(guest->getObjRef());
  ASSERT_EQ(context()->add_component(guestRef), RTC::RTC_OK);
  ASSERT_EQ(context()->activate_component(guestRef), RTC::RTC_OK);
  // The counter covers the whole process, including components of earlier cases, so only its
  // increase says something about the guest.
  int destroyedBefore = ProbeComponent::destroyed();
  probe::exitAndWait(guest);
  EXPECT_EQ(ProbeComponent::destroyed(), destroyedBefore + 1);
  EXPECT_EQ(context()->get_component_state(guestRef), RTC::CREATED_STATE);
  RTC::ExecutionContextService_var service = RTC::ExecutionContextService::_narrow(context());
  RTC::ExecutionContextProfile_var profile = service->get_profile();
  EXPECT_EQ(profile->participants.length(), 0u);
}

// A context that, like the real framework's, takes remove_component at once
// and calls detach_context on the member later, from a thread of its own
// (after `detachDelay`; never when it is negative).
class LateDetachingContext : public POA_RTC::ExecutionContextService {
 public:
  explicit LateDetachingContext(std::chrono::milliseconds detachDelay) : m_delay(detachDelay) {
    PortableServer::POA_ptr poa = RTC::detail::OrbRuntime::instance().poa();
    // The POA assigns the object id, which is kept both to build the reference and to deactivate
    // the servant in the destructor.
    m_id = poa->activate_object(this);
    CORBA::Object_var object = poa->id_to_reference(m_id.in());
    m_ref = RTC::ExecutionContextService::_narrow(object.in());
  }
  ~LateDetachingContext() override {
    // The detaching thread uses this object's members, so it has to finish before the servant is
    // deactivated. The future is not valid, and must not be waited on, if no detach was started or
    // its answer has already been taken.
    if (m_detach.valid()) m_detach.wait();
    RTC::detail::OrbRuntime::instance().poa()->deactivate_object(m_id.in());
  }

  RTC::ExecutionContextService_ptr ref() { return m_ref.in(); }
  /// What the member answered to detach_context: a return code's number or
  /// the name of the exception.
  std::string detachAnswer() { return m_detach.valid() ? m_detach.get() : "never called"; }

  RTC::ReturnCode_t add_component(RTC::LightweightRTObject_ptr comp) override {
    // The argument belongs to the caller and ends with the call, so a reference of its own is kept
    // for the later detach.
    m_member = RTC::LightweightRTObject::_duplicate(comp);
    m_handle = comp->attach_context(m_ref.in());
    return m_handle < 0 ? RTC::BAD_PARAMETER : RTC::RTC_OK;
  }
  RTC::ReturnCode_t remove_component(RTC::LightweightRTObject_ptr) override {
    if (m_delay.count() >= 0) {
      // The future is stored in a member because one dropped here would block in its destructor
      // until the thread ended, and remove_component would no longer return before the detach.
      m_detach = std::async(std::launch::async, [this] {
        std::this_thread::sleep_for(m_delay);
        // An exception becomes its name, so a member that has already gone shows up as a readable
        // mismatch in the test.
        try {
          return std::to_string(m_member->detach_context(m_handle));
        } catch (const CORBA::Exception& e) {
          return std::string(e._name());
        }
      });
    }
    return RTC::RTC_OK;
  }
  // From here on the answers are fixed and nothing is driven: the member is reported inactive even
  // after an activation was answered with RTC_OK.
  RTC::ReturnCode_t activate_component(RTC::LightweightRTObject_ptr) override {
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t deactivate_component(RTC::LightweightRTObject_ptr) override {
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t reset_component(RTC::LightweightRTObject_ptr) override {
    return RTC::PRECONDITION_NOT_MET;
  }
  RTC::LifeCycleState get_component_state(RTC::LightweightRTObject_ptr) override {
    return RTC::INACTIVE_STATE;
  }
  CORBA::Boolean is_running() override { return true; }
  RTC::ReturnCode_t start() override { return RTC::PRECONDITION_NOT_MET; }
  RTC::ReturnCode_t stop() override { return RTC::PRECONDITION_NOT_MET; }
  CORBA::Double get_rate() override { return 1000; }
  RTC::ReturnCode_t set_rate(CORBA::Double) override { return RTC::UNSUPPORTED; }
  RTC::ExecutionKind get_kind() override { return RTC::PERIODIC; }
  // The caller takes ownership of the returned structure, so it has to be allocated on the heap.
  RTC::ExecutionContextProfile* get_profile() override { return new RTC::ExecutionContextProfile; }

 private:
  std::chrono::milliseconds m_delay;
  PortableServer::ObjectId_var m_id;
  RTC::ExecutionContextService_var m_ref;
  RTC::LightweightRTObject_var m_member;
  RTC::ExecutionContextHandle_t m_handle = -1;
  std::future<std::string> m_detach;
};

TEST(ExecutionContextLeaving, AComponentStaysToAnswerADetachThatComesLater) {
  probe::registerProbe("LateGuest");
  ProbeComponent* guest = probe::createProbe("LateGuest");
  ASSERT_NE(guest, nullptr);
  // The detach comes 300 ms after remove_component has answered, so the guest must outlast that
  // answer to receive it.
  LateDetachingContext context(300ms);
  ASSERT_EQ(context.ref()->add_component(guest->getObjRef()), RTC::RTC_OK);
  probe::exitAndWait(guest);
  EXPECT_EQ(context.detachAnswer(), std::to_string(RTC::RTC_OK));
}

TEST(ExecutionContextLeaving, AContextThatNeverDetachesDoesNotHoldTheEnd) {
  probe::registerProbe("UndetachedGuest");
  // The timeout is set on the guest, the side that waits to be detached.
  ProbeComponent* guest = probe::createProbe("UndetachedGuest?exec_cxt.leave_timeout=0.5");
  ASSERT_NE(guest, nullptr);
  // A negative delay means remove_component answers RTC_OK and no detach ever follows.
  LateDetachingContext context(-1ms);
  ASSERT_EQ(context.ref()->add_component(guest->getObjRef()), RTC::RTC_OK);
  int destroyedBefore = ProbeComponent::destroyed();
  probe::exitAndWait(guest);
  // The guest is destroyed even though it is still attached, once it has given up waiting.
  EXPECT_EQ(ProbeComponent::destroyed(), destroyedBefore + 1);
}

}  // namespace
