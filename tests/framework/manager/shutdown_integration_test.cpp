// Orderly ends of a component process: SIGINT, SIGTERM and exit() over
// CORBA each deactivate, finalize, unbind and destroy the component, and
// the process exits with status 0; shutdown() after runManager(true) leaves
// neither threads nor signal handlers behind.
#include <gtest/gtest.h>

#include <csignal>

#include "framework/LifecycleProcess.h"
#include "support/NameServer.h"
#include "support/WaitFor.h"

namespace {

using namespace std::chrono_literals;
using testing_support::NameServer;
using testing_support::waitFor;

/// True when `lines` appear in `output` in this order.
bool inOrder(const std::string& output, const std::vector<std::string>& lines) {
  std::size_t at = 0;
  for (const std::string& line : lines) {
    at = output.find(line + "\n", at);
    if (at == std::string::npos) return false;
    at += line.size();
  }
  return true;
}

bool componentBound(const NameServer& names) {
  CORBA::Object_var object = lifecycle::resolveComponent(names.address());
  return !CORBA::is_nil(object);
}

const std::vector<std::string> kOrderlyEnd{"onDeactivated", "onFinalize", "destroyed",
                                           "runManager returned"};

class SignalShutdown : public ::testing::TestWithParam<int> {};

TEST_P(SignalShutdown, EndsAnActiveComponentInOrder) {
  NameServer names;
  lifecycle::Process component(names.address(), {}, {"LIFECYCLE_ACTIVATE=1"});
  ASSERT_TRUE(component->waitForOutput("onExecute", 10s)) << component->errors();
  ASSERT_TRUE(componentBound(names));

  component->signal(GetParam());
  ASSERT_EQ(component->wait(), 0) << component->errors();
  EXPECT_TRUE(inOrder(component->output(), kOrderlyEnd)) << component->output();
  EXPECT_FALSE(componentBound(names));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalShutdown, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

TEST(Shutdown, ComponentBlockedInExecuteSeesTheContextStopAndReturns) {
  NameServer names;
  lifecycle::Process component(names.address(), {}, {"LIFECYCLE_ACTIVATE=1", "LIFECYCLE_BLOCK=1"});
  ASSERT_TRUE(component->waitForOutput("onExecute", 10s)) << component->errors();

  component->signal(SIGINT);
  ASSERT_EQ(component->wait(5s), 0) << component->errors();
  EXPECT_TRUE(inOrder(component->output(), {"onExecute returned", "onDeactivated", "onFinalize",
                                            "destroyed", "runManager returned"}))
      << component->output();
}

TEST(Shutdown, ExitOverCorbaEndsTheLastComponentAndTheProcess) {
  NameServer names;
  lifecycle::Process component(names.address(), {}, {"LIFECYCLE_ACTIVATE=1"});
  ASSERT_TRUE(component->waitForOutput("onExecute", 10s)) << component->errors();
  CORBA::Object_var object = lifecycle::resolveComponent(names.address());
  RTC::RTObject_var rtc = RTC::RTObject::_narrow(object.in());
  ASSERT_FALSE(CORBA::is_nil(rtc));

  EXPECT_EQ(rtc->exit(), RTC::RTC_OK);
  ASSERT_EQ(component->wait(), 0) << component->errors();
  EXPECT_TRUE(inOrder(component->output(), kOrderlyEnd)) << component->output();
  EXPECT_FALSE(componentBound(names));
}

TEST(Shutdown, ExitKeepsTheProcessWhenShutdownOnNoComponentsIsOff) {
  NameServer names;
  lifecycle::Process component(names.address(), {"manager.shutdown_on_nortcs:NO"});
  ASSERT_TRUE(component->waitForOutput("ready", 10s)) << component->errors();
  CORBA::Object_var object = lifecycle::resolveComponent(names.address());
  RTC::RTObject_var rtc = RTC::RTObject::_narrow(object.in());
  ASSERT_FALSE(CORBA::is_nil(rtc));

  EXPECT_EQ(rtc->exit(), RTC::RTC_OK);
  ASSERT_TRUE(component->waitForOutput("destroyed", 10s));
  EXPECT_FALSE(componentBound(names));
  EXPECT_TRUE(component->running());

  component->signal(SIGTERM);
  EXPECT_EQ(component->wait(), 0);
  EXPECT_TRUE(inOrder(component->output(), {"onFinalize", "destroyed", "runManager returned"}));
}

TEST(Shutdown, AfterNonBlockingRunJoinsItsThreadsAndGivesSigintBack) {
  NameServer names;
  lifecycle::Process component(names.address(), {}, {"LIFECYCLE_NO_BLOCK=1"});
  ASSERT_TRUE(waitFor([&] {
    std::string output = component->output();
    std::size_t at = output.find("threads left ");
    return at != std::string::npos && output.find('\n', at) != std::string::npos;
  })) << component->output()
      << component->errors();
  // Context, naming, control and signal watcher threads have all been joined.
  EXPECT_TRUE(inOrder(component->output(), {"onFinalize", "destroyed", "threads left 0"}))
      << component->output();

  // With the manager's handler gone, SIGINT ends the process as by default.
  component->signal(SIGINT);
  EXPECT_EQ(component->wait(), 128 + SIGINT) << component->errors();
}

}  // namespace
