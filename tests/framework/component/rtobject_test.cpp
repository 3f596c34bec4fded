// What a component answers over CORBA: contexts and handles, SDO
// operations, operations a peer may not call, stable references; calls and
// callbacks that race the component's teardown; leaving the contexts it was
// attached to.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <thread>

#include "framework/ProbeComponent.h"

namespace {

using probe::ProbeComponent;

std::vector<pid_t> threadIds() {
  std::vector<pid_t> ids;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return ids;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ids.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
  }
  closedir(tasks);
  return ids;
}

// Keeps every thread of this process on one CPU while it exists. A thread
// woken by an unlock then mostly preempts the one that unlocked, so a window
// right behind a lock's release is hit within a few runs.
class OneCpu {
 public:
  OneCpu() {
    sched_getaffinity(0, sizeof m_previous, &m_previous);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &m_previous)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    for (pid_t id : threadIds()) sched_setaffinity(id, sizeof one, &one);
  }
  ~OneCpu() {
    for (pid_t id : threadIds()) sched_setaffinity(id, sizeof m_previous, &m_previous);
  }
  OneCpu(const OneCpu&) = delete;
  OneCpu& operator=(const OneCpu&) = delete;

 private:
  cpu_set_t m_previous;
};

class RTObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probe::registerProbe("Served");
    m_component = probe::createProbe("Served");
    ASSERT_NE(m_component, nullptr);
    m_ref = RTC::RTObject::_duplicate(m_component->getObjRef());
  }
  void TearDown() override {
    if (m_component != nullptr) probe::exitAndWait(m_component);
  }

  ProbeComponent* m_component = nullptr;
  RTC::RTObject_var m_ref;
};

TEST_F(RTObjectTest, OwnsOneContextWithHandleZero) {
  RTC::ExecutionContextList_var owned = m_ref->get_owned_contexts();
  ASSERT_EQ(owned->length(), 1u);
  EXPECT_EQ(m_ref->get_context_handle(owned[0]), 0);
  EXPECT_TRUE(m_ref->is_alive(owned[0]));
  RTC::ExecutionContext_var byHandle = m_ref->get_context(0);
  EXPECT_TRUE(byHandle->_is_equivalent(owned[0]));
  EXPECT_TRUE(m_component->context()->_is_equivalent(owned[0]));
  RTC::ExecutionContextList_var participating = m_ref->get_participating_contexts();
  EXPECT_EQ(participating->length(), 0u);
}

TEST_F(RTObjectTest, ForeignAndUnknownContextsAreNotItsOwn) {
  probe::registerProbe("Other");
  ProbeComponent* other = probe::createProbe("Other");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(m_ref->get_context_handle(other->context()), -1);
  EXPECT_FALSE(m_ref->is_alive(other->context()));
  EXPECT_EQ(m_ref->get_context_handle(RTC::ExecutionContext::_nil()), -1);
  EXPECT_FALSE(m_ref->is_alive(RTC::ExecutionContext::_nil()));
  for (RTC::ExecutionContextHandle_t handle : {1, -1, 1000, 99999}) {
    SCOPED_TRACE(handle);
    RTC::ExecutionContext_var none = m_ref->get_context(handle);
    EXPECT_TRUE(CORBA::is_nil(none));
  }
  EXPECT_EQ(m_ref->detach_context(1000), RTC::BAD_PARAMETER);
  EXPECT_EQ(m_ref->detach_context(0), RTC::BAD_PARAMETER);
  EXPECT_EQ(m_ref->attach_context(RTC::ExecutionContext::_nil()), -1);
  // Its own context cannot be attached a second time.
  EXPECT_EQ(m_ref->attach_context(m_component->context()), -1);
  probe::exitAndWait(other);
}

TEST_F(RTObjectTest, AttachedContextsAreNumberedFromOneThousand) {
  probe::registerProbe("Host");
  ProbeComponent* first = probe::createProbe("Host");
  ProbeComponent* second = probe::createProbe("Host");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(m_ref->attach_context(first->context()), 1000);
  EXPECT_EQ(m_ref->attach_context(second->context()), 1001);
  EXPECT_EQ(m_ref->attach_context(first->context()), 1000);
  EXPECT_TRUE(m_ref->is_alive(second->context()));
  RTC::ExecutionContext_var attached = m_ref->get_context(1001);
  EXPECT_TRUE(attached->_is_equivalent(second->context()));
  EXPECT_EQ(m_ref->detach_context(1000), RTC::RTC_OK);
  EXPECT_EQ(m_ref->detach_context(1000), RTC::BAD_PARAMETER);
  RTC::ExecutionContextList_var participating = m_ref->get_participating_contexts();
  EXPECT_EQ(participating->length(), 1u);
  m_ref->detach_context(1001);
  probe::exitAndWait(first);
  probe::exitAndWait(second);
}

TEST_F(RTObjectTest, HandsOutTheSameReferences) {
  RTC::ComponentProfile_var profile = m_ref->get_component_profile();
  RTC::ExecutionContextList_var first = m_ref->get_owned_contexts();
  RTC::ExecutionContextList_var second = m_ref->get_owned_contexts();
  EXPECT_TRUE(first[0]->_is_equivalent(second[0]));
  RTC::ExecutionContextService_var service = RTC::ExecutionContextService::_narrow(first[0]);
  RTC::ExecutionContextProfile_var ecProfile = service->get_profile();
  EXPECT_TRUE(ecProfile->owner->_is_equivalent(m_ref));
  EXPECT_TRUE(m_component->getObjRef()->_is_equivalent(m_ref));
  EXPECT_TRUE(m_ref->_is_a("IDL:openrtm.aist.go.jp/OpenRTM/DataFlowComponent:1.0"));
  EXPECT_TRUE(m_ref->_is_a("IDL:org.omg/SDOPackage/SDO:1.0"));
}

TEST_F(RTObjectTest, AnswersTheSdoOperations) {
  CORBA::String_var id = m_ref->get_sdo_id();
  EXPECT_STREQ(id, "Served0");
  SDOPackage::OrganizationList_var owned = m_ref->get_owned_organizations();
  SDOPackage::OrganizationList_var organizations = m_ref->get_organizations();
  EXPECT_EQ(owned->length(), 0u);
  EXPECT_EQ(organizations->length(), 0u);
  SDOPackage::ServiceProfileList_var services = m_ref->get_service_profiles();
  EXPECT_EQ(services->length(), 0u);
  SDOPackage::NVList_var status = m_ref->get_status_list();
  EXPECT_EQ(status->length(), 0u);
  SDOPackage::DeviceProfile_var device = m_ref->get_device_profile();
  EXPECT_STREQ(device->device_type, "");

  EXPECT_THROW(m_ref->get_service_profile("none"), SDOPackage::InvalidParameter);
  EXPECT_THROW(m_ref->get_sdo_service("none"), SDOPackage::InvalidParameter);
  EXPECT_THROW(m_ref->get_status("none"), SDOPackage::InvalidParameter);
  EXPECT_THROW(m_ref->get_monitoring(), SDOPackage::InterfaceNotImplemented);
}

TEST_F(RTObjectTest, PeersCannotInitializeOrFinalizeIt) {
  EXPECT_EQ(m_ref->initialize(), RTC::PRECONDITION_NOT_MET);
  EXPECT_EQ(m_ref->finalize(), RTC::PRECONDITION_NOT_MET);
  EXPECT_EQ(m_ref->on_initialize(), RTC::RTC_OK);
  EXPECT_EQ(m_ref->on_finalize(), RTC::RTC_OK);
  EXPECT_EQ(m_component->counts[probe::Initialize], 1);
  EXPECT_EQ(m_component->counts[probe::Finalize], 0);
  RTC::ExecutionContextList_var owned = m_ref->get_owned_contexts();
  EXPECT_TRUE(owned[0]->is_running());
}

TEST_F(RTObjectTest, RemoteCallbacksReachTheComponent) {
  m_component->results[probe::Reset] = RTC::BAD_PARAMETER;
  EXPECT_EQ(m_ref->on_reset(0), RTC::BAD_PARAMETER);
  RTC::DataFlowComponentAction_var dataFlow = RTC::DataFlowComponentAction::_narrow(m_ref);
  EXPECT_EQ(dataFlow->on_execute(7), RTC::RTC_OK);
  EXPECT_EQ(m_component->counts[probe::Reset], 1);
  EXPECT_EQ(m_component->counts[probe::Execute], 1);
}

TEST_F(RTObjectTest, RepeatedExitAnswersOk) {
  EXPECT_EQ(m_ref->exit(), RTC::RTC_OK);
  try {
    // Either still going (RTC_OK) or gone already.
    EXPECT_EQ(m_ref->exit(), RTC::RTC_OK);
  } catch (const CORBA::OBJECT_NOT_EXIST&) {
  }
  ProbeComponent* component = m_component;
  m_component = nullptr;
  EXPECT_TRUE(testing_support::waitFor([component] {
    auto all = probe::testManager().getComponents();
    return std::find(all.begin(), all.end(), component) == all.end();
  }));
}

// What the last component of a type registered by registerObserved() showed
// when it was destroyed.
struct AtDestruction {
  std::atomic<int> deactivationsAtFinalize{-1};
  std::atomic<int> executesAfterFinalize{-1};
};

AtDestruction& atDestruction() {
  static AtDestruction seen;
  return seen;
}

void registerObserved(const char* type) {
  coil::Properties profile;
  profile.setProperty("implementation_id", type);
  probe::testManager().registerFactory(
      profile, [](RTC::Manager* m) -> RTC::RTObject_impl* { return new ProbeComponent(m); },
      [](RTC::RTObject_impl* object) {
        auto* component = static_cast<ProbeComponent*>(object);
        atDestruction().deactivationsAtFinalize = component->deactivationsAtFinalize.load();
        atDestruction().executesAfterFinalize = component->executesAfterFinalize.load();
        delete component;
      });
}

// Calls in flight while the manager finalizes the component either get their
// answer or OBJECT_NOT_EXIST; the servant never reaches a component that is
// gone. Many short runs on one CPU, since the window is narrow.
TEST(RTObjectTeardown, CallsRacingTeardownAnswerOrRaiseObjectNotExist) {
  probe::registerProbe("Raced");
  OneCpu oneCpu;
  for (int run = 0; run < 100; ++run) {
    SCOPED_TRACE(run);
    ProbeComponent* component = probe::createProbe("Raced");
    ASSERT_NE(component, nullptr);
    RTC::RTObject_var ref = RTC::RTObject::_duplicate(component->getObjRef());
    std::atomic<int> answered{0};
    std::atomic<int> otherFailures{0};
    auto call = [&] {
      for (;;) {
        try {
          RTC::PortServiceList_var ports = ref->get_ports();
          CORBA::String_var type = ref->get_sdo_type();
          ++answered;
        } catch (const CORBA::OBJECT_NOT_EXIST&) {
          return;
        } catch (const CORBA::Exception&) {
          ++otherFailures;
          return;
        }
      }
    };
    // Short calls contending for the servant: the teardown waits for its lock
    // and takes it right behind a call that has just been let in.
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) callers.emplace_back(call);
    EXPECT_TRUE(testing_support::waitFor([&] { return answered > 0; }));
    EXPECT_EQ(probe::exitAndWait(component), RTC::RTC_OK);
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(otherFailures, 0);
  }
}

// A context's callback let in just before the component's finalization runs
// before onFinalize or not at all. Many short runs on one CPU.
TEST(RTObjectTeardown, NoCallbackReachesTheComponentAfterOnFinalize) {
  registerObserved("Finishing");
  OneCpu oneCpu;
  for (int run = 0; run < 50; ++run) {
    SCOPED_TRACE(run);
    ProbeComponent* component = probe::createProbe("Finishing");
    ASSERT_NE(component, nullptr);
    // Its own context holds the callback lock most of the time, so the
    // caller below waits for it after it has been let in.
    component->executeDelayMs = 1;
    ASSERT_EQ(component->context()->activate_component(component->getObjRef()), RTC::RTC_OK);
    RTC::DataFlowComponentAction_var ref =
        RTC::DataFlowComponentAction::_narrow(component->getObjRef());
    std::atomic<int> otherFailures{0};
    std::thread caller([&] {
      try {
        for (;;) ref->on_execute(7);
      } catch (const CORBA::OBJECT_NOT_EXIST&) {
      } catch (const CORBA::Exception&) {
        ++otherFailures;
      }
    });
    EXPECT_EQ(probe::exitAndWait(component), RTC::RTC_OK);
    caller.join();
    EXPECT_EQ(otherFailures, 0);
    EXPECT_EQ(atDestruction().executesAfterFinalize, 0);
  }
}

// A component active in another component's context gets onDeactivated there
// before onFinalize when it exits, and leaves that context.
TEST(RTObjectTeardown, ExitDeactivatesInTheContextsItIsAttachedTo) {
  registerObserved("Leaving");
  probe::registerProbe("Host");
  // Its context waits long enough for the deactivation on a busy machine.
  ProbeComponent* host = probe::createProbe("Host?exec_cxt.transition_timeout=30");
  ASSERT_NE(host, nullptr);
  ProbeComponent* leaving = probe::createProbe("Leaving");
  ASSERT_NE(leaving, nullptr);
  RTC::RTObject_var leavingRef = RTC::RTObject::_duplicate(leaving->getObjRef());
  ASSERT_EQ(host->context()->add_component(leavingRef), RTC::RTC_OK);
  ASSERT_EQ(host->context()->activate_component(leavingRef), RTC::RTC_OK);
  ASSERT_TRUE(testing_support::waitFor([&] { return leaving->counts[probe::Execute] > 0; }));

  EXPECT_EQ(leavingRef->exit(), RTC::RTC_OK);
  ASSERT_TRUE(testing_support::waitFor([&] {
    auto all = probe::testManager().getComponents();
    return std::find(all.begin(), all.end(), leaving) == all.end();
  }));
  EXPECT_EQ(atDestruction().deactivationsAtFinalize, 1);
  // It left the host's context.
  EXPECT_EQ(host->context()->get_component_state(leavingRef), RTC::CREATED_STATE);
  RTC::ExecutionContextService_var service = RTC::ExecutionContextService::_narrow(host->context());
  RTC::ExecutionContextProfile_var ecProfile = service->get_profile();
  EXPECT_EQ(ecProfile->participants.length(), 0u);
  probe::exitAndWait(host);
}

}  // namespace
