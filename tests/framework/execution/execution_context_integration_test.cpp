// An execution context with a member in another process that stops
// answering: each call on it is bounded by the callback timeout, the member
// leaves the context, and the owner still ends; adding a stopped component is
// bounded by the attach timeout. Each case sets the other timeout far beyond
// its waits, so that a call bounded by the wrong one fails it.
#include <gtest/gtest.h>

#include <csignal>
#include <future>

#include "framework/LifecycleProcess.h"
#include "framework/ProbeComponent.h"
#include "support/NameServer.h"
#include "support/WaitFor.h"

namespace {

using namespace std::chrono_literals;
using probe::ProbeComponent;
using testing_support::waitFor;

TEST(ExecutionContextPeer, StoppedMemberLeavesTheContextAndTheOwnerStillEnds) {
  probe::registerProbe("PeerHost");
  ProbeComponent* host = probe::createProbe(
      "PeerHost?exec_cxt.callback_timeout=1&exec_cxt.attach_timeout=120"
      "&exec_cxt.transition_timeout=10");
  ASSERT_NE(host, nullptr);
  testing_support::NameServer names;
  lifecycle::Process peer(names.address(), {});
  ASSERT_TRUE(peer->waitForOutput("ready", 10s)) << peer->errors();
  CORBA::Object_var object = lifecycle::resolveComponent(names.address());
  RTC::LightweightRTObject_var member = RTC::LightweightRTObject::_narrow(object.in());
  ASSERT_FALSE(CORBA::is_nil(member));

  ASSERT_EQ(host->context()->add_component(member), RTC::RTC_OK);
  ASSERT_EQ(host->context()->activate_component(member), RTC::RTC_OK);
  ASSERT_TRUE(peer->waitForOutput("onExecute", 10s)) << peer->output();

  ASSERT_TRUE(peer->stop());
  // The next onExecute gets no answer within the second the host allows
  // (the attach timeout, two minutes, would outlast this wait).
  EXPECT_TRUE(waitFor(
      [&] { return host->context()->get_component_state(member) == RTC::CREATED_STATE; }, 60s));
  // The host's own context has gone on running its owner meanwhile.
  int executed = host->counts[probe::Execute];
  ASSERT_EQ(host->context()->activate_component(host->getObjRef()), RTC::RTC_OK);
  EXPECT_TRUE(waitFor([&] { return host->counts[probe::Execute] > executed; }));

  RTC::RTObject_var hostRef = RTC::RTObject::_duplicate(host->getObjRef());
  EXPECT_EQ(hostRef->exit(), RTC::RTC_OK);
  EXPECT_TRUE(waitFor(
      [&] {
        auto all = probe::testManager().getComponents();
        return std::find(all.begin(), all.end(), host) == all.end();
      },
      60s));

  // Back again, the peer still ends in order.
  peer->signal(SIGCONT);
  EXPECT_TRUE(waitFor([&] {
    try {
      return !member->_non_existent();
    } catch (const CORBA::Exception&) {
      return false;
    }
  }));
  peer->signal(SIGINT);
  EXPECT_EQ(peer->wait(30s), 0) << peer->output() << peer->errors();
}

TEST(ExecutionContextPeer, AddingAStoppedComponentFailsWithinTheAttachTimeout) {
  probe::registerProbe("AttachHost");
  // The callback timeout, two minutes, would outlast the wait below.
  ProbeComponent* host =
      probe::createProbe("AttachHost?exec_cxt.attach_timeout=1&exec_cxt.callback_timeout=120");
  ASSERT_NE(host, nullptr);
  // Before the peer: should the call hang, the peer's end as the test closes
  // lets it return before this waits for it.
  std::future<RTC::ReturnCode_t> added;
  testing_support::NameServer names;
  lifecycle::Process peer(names.address(), {});
  ASSERT_TRUE(peer->waitForOutput("ready", 10s)) << peer->errors();
  CORBA::Object_var object = lifecycle::resolveComponent(names.address());
  RTC::LightweightRTObject_var member = RTC::LightweightRTObject::_narrow(object.in());
  ASSERT_FALSE(CORBA::is_nil(member));
  ASSERT_TRUE(peer->stop());

  added = std::async(std::launch::async, [&] { return host->context()->add_component(member); });
  ASSERT_EQ(added.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(added.get(), RTC::BAD_PARAMETER);
  EXPECT_EQ(host->context()->get_component_state(member), RTC::CREATED_STATE);
  probe::exitAndWait(host);
}

}  // namespace
