// Components in the name servers: bound where tools look for them, bound
// again in a server that was lost (or each interval when asked to), unbound
// at the end; an absent name server delays nothing.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "framework/LifecycleProcess.h"
#include "support/NameServer.h"
#include "support/WaitFor.h"

namespace {

using namespace std::chrono_literals;
using testing_support::countOf;
using testing_support::NameServer;
using testing_support::waitFor;

bool bound(const std::string& address, const CosNaming::Name& name) {
  CORBA::Object_var object = lifecycle::resolve(address, name);
  return !CORBA::is_nil(object);
}

TEST(Naming, BindsUnderTheHostContextAndUnbindsAtTheEnd) {
  NameServer names;
  lifecycle::Process component(names.address(), {});
  ASSERT_TRUE(component->waitForOutput("ready", 10s)) << component->errors();

  CORBA::Object_var object = lifecycle::resolveComponent(names.address());
  ASSERT_FALSE(CORBA::is_nil(object));
  RTC::RTObject_var rtc = RTC::RTObject::_narrow(object.in());
  ASSERT_FALSE(CORBA::is_nil(rtc));
  RTC::ComponentProfile_var profile = rtc->get_component_profile();
  EXPECT_STREQ(profile->instance_name, "Lifecycle0");

  component->signal(SIGINT);
  ASSERT_EQ(component->wait(), 0);
  EXPECT_FALSE(bound(names.address(), lifecycle::nameOf({{lifecycle::hostName(), "host_cxt"},
                                                         {"Lifecycle0", "rtc"}})));
  // The host context stays for the other components of this host.
  EXPECT_TRUE(bound(names.address(), lifecycle::nameOf({{lifecycle::hostName(), "host_cxt"}})));
}

TEST(Naming, BindsEveryFormatCreatingMissingContexts) {
  NameServer names;
  lifecycle::Process component(names.address(),
                               {"naming.formats:%h.host_cxt/%n.rtc, lab.site/robots/%t-%n.rtc"});
  ASSERT_TRUE(component->waitForOutput("ready", 10s)) << component->errors();
  EXPECT_TRUE(bound(names.address(), lifecycle::nameOf({{lifecycle::hostName(), "host_cxt"},
                                                        {"Lifecycle0", "rtc"}})));
  EXPECT_TRUE(
      bound(names.address(),
            lifecycle::nameOf({{"lab", "site"}, {"robots", ""}, {"Lifecycle-Lifecycle0", "rtc"}})));
  component->signal(SIGTERM);
  ASSERT_EQ(component->wait(), 0);
  EXPECT_FALSE(
      bound(names.address(),
            lifecycle::nameOf({{"lab", "site"}, {"robots", ""}, {"Lifecycle-Lifecycle0", "rtc"}})));
}

TEST(Naming, RegistersOnceAnAbsentNameServerStarts) {
  NameServer names(false);
  lifecycle::Process component(names.address(), {"naming.update.interval:0.2"},
                               {"LIFECYCLE_ACTIVATE=1"});
  // The component runs without its name server.
  ASSERT_TRUE(component->waitForOutput("onExecute", 10s)) << component->errors();
  const std::string warning = "naming server " + names.address() + " unreachable: ";
  const std::string port = names.address().substr(names.address().rfind(':') + 1);
  // The line says who writes it, that it retries and what fixes it.
  const std::string line = "lifecycle_component: " + warning +
                           "TRANSIENT (TRANSIENT_ConnectFailed); retrying every 0.2 s. Start one "
                           "there (omniNames -start " +
                           port +
                           " -datadir DIR) or name another with -o "
                           "corba.nameservers:HOST:PORT\n";
  ASSERT_TRUE(component->waitForErrors(line, 10s)) << component->errors();
  EXPECT_NE(component.log().find("WARN: naming: " + warning), std::string::npos) << component.log();
  const std::string registered =
      "lifecycle_component: registered with naming server " + names.address() + " after all\n";
  EXPECT_EQ(component->errors(), line);

  names.start();
  EXPECT_TRUE(waitFor([&] {
    CORBA::Object_var object = lifecycle::resolveComponent(names.address());
    return !CORBA::is_nil(object);
  }));
  // Each said once, not on every retry: the last line is the good news.
  EXPECT_TRUE(component->waitForErrors(registered, 10s)) << component->errors();
  std::this_thread::sleep_for(1s);  // five more re-binds
  EXPECT_EQ(component->errors(), line + registered);
  component->signal(SIGINT);
  EXPECT_EQ(component->wait(), 0);
}

TEST(Naming, ANameRemovedFromOutsideComesBackOnlyWithRebindEachInterval) {
  const struct {
    const char* rebind;
    bool back;
  } cases[] = {{"", false}, {"naming.update.rebind:NO", false}, {"naming.update.rebind:YES", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rebind);
    NameServer names;
    std::vector<std::string> settings = {"naming.update.interval:0.2"};
    if (c.rebind[0] != '\0') settings.push_back(c.rebind);
    lifecycle::Process component(names.address(), settings);
    ASSERT_TRUE(component->waitForOutput("ready", 10s)) << component->errors();
    CORBA::Object_var object = lifecycle::orb()->string_to_object(
        ("corbaloc::" + names.address() + "/NameService").c_str());
    CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(object.in());
    root->unbind(lifecycle::nameOf({{lifecycle::hostName(), "host_cxt"}, {"Lifecycle0", "rtc"}}));

    // Ten intervals: a re-bind comes well within them.
    EXPECT_EQ(waitFor(
                  [&] {
                    CORBA::Object_var found = lifecycle::resolveComponent(names.address());
                    return !CORBA::is_nil(found);
                  },
                  2s),
              c.back);
    // So short an interval is allowed, with one warning in the log.
    EXPECT_EQ(
        countOf(component.log(), "WARN: manager: naming.update.interval: re-binding every 0.2 s"),
        1)
        << component.log();
    component->signal(SIGINT);
    EXPECT_EQ(component->wait(), 0);
  }
}

TEST(Naming, NamesAreBackWithinOneIntervalOfAServerRestart) {
  NameServer names;
  const auto interval = 4s;
  lifecycle::Process component(names.address(), {"naming.update.interval:4"});
  ASSERT_TRUE(component->waitForOutput("ready", 10s)) << component->errors();

  names.restartEmpty();
  const auto restarted = std::chrono::steady_clock::now();
  // The first re-bind after the restart meets the dead connection; it must
  // not wait for the next interval to try again.
  ASSERT_TRUE(waitFor(
      [&] {
        CORBA::Object_var found = lifecycle::resolveComponent(names.address());
        return !CORBA::is_nil(found);
      },
      3 * interval));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - restarted);
  EXPECT_LT(took.count(), std::chrono::milliseconds(interval + 2s).count());
  component->signal(SIGINT);
  EXPECT_EQ(component->wait(), 0);
}

TEST(Naming, DisabledNamingBindsNothing) {
  NameServer names;
  lifecycle::Process component(names.address(), {"naming.enable:NO"});
  ASSERT_TRUE(component->waitForOutput("ready", 10s)) << component->errors();
  EXPECT_FALSE(bound(names.address(), lifecycle::nameOf({{lifecycle::hostName(), "host_cxt"}})));
  component->signal(SIGINT);
  EXPECT_EQ(component->wait(), 0);
}

}  // namespace
