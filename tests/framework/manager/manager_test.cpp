// The manager in this process: factories, instance names, component
// properties, failed creation and exit() over CORBA.
#include <gtest/gtest.h>

#include <string>

#include "framework/ProbeComponent.h"

namespace {

using probe::createProbe;
using probe::exitAndWait;
using probe::ProbeComponent;
using probe::registerProbe;
using probe::testManager;

// Returns a readable marker when the key is missing or its value is not a string, so that a failed
// comparison shows which of the two happened.
std::string propertyOf(const RTC::ComponentProfile& profile, const std::string& key) {
  for (CORBA::ULong i = 0; i < profile.properties.length(); ++i) {
    if (key == profile.properties[i].name.in()) {
      const char* value = nullptr;
      // The extracted pointer still belongs to the Any. Returning it as std::string copies the
      // text, so the result outlives the profile.
      if (profile.properties[i].value >>= value) return value;
      return "<not a string>";
    }
  }
  return "<missing>";
}

// A probe created from `args`, expected to be called `name`; null when the
// manager refuses it.
ProbeComponent* createNamed(const std::string& args, const char* name) {
  ProbeComponent* component = createProbe(args);
  if (component != nullptr) {
    // A wrong name is recorded as a failure, but the component is still returned so that the
    // caller can shut it down.
    EXPECT_STREQ(component->getInstanceName(), name) << args;
  }
  return component;
}

TEST(Manager, SecondInitReturnsTheSameManager) {
  RTC::Manager& manager = testManager();
  char name[] = "again";
  char* argv[] = {name, nullptr};
  // The different program name has no effect: a process has one manager, and a second init returns
  // it instead of making another.
  EXPECT_EQ(RTC::Manager::init(1, argv), &manager);
  EXPECT_EQ(&RTC::Manager::instance(), &manager);
}

TEST(Manager, NumbersInstancesFromTheLowestFreeNumber) {
  registerProbe("Numbered");
  ProbeComponent* first = createNamed("Numbered", "Numbered0");
  ProbeComponent* second = createNamed("Numbered", "Numbered1");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  // The component must be gone before its number can be used again, hence the wait. The pointer
  // first is not to be used after this.
  ASSERT_EQ(exitAndWait(first), RTC::RTC_OK);
  // With 1 still in use and 0 released, the next number is 0 and not 2.
  ProbeComponent* third = createNamed("Numbered", "Numbered0");
  ASSERT_NE(third, nullptr);
  exitAndWait(second);
  exitAndWait(third);
}

TEST(Manager, TakesTheInstanceNameFromTheArguments) {
  registerProbe("Named");
  // Arguments follow the type name as key=value pairs after '?', separated by '&'. A key the
  // manager does not know, such as extra.key, ends up in the component's properties.
  ProbeComponent* named =
      createNamed("Named?instance_name=Speaker&extra.key=extra value", "Speaker");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->getProperties().getProperty("extra.key"), "extra value");
  // The name is taken now, and the numbering ignores foreign names.
  EXPECT_EQ(createProbe("Named?instance_name=Speaker"), nullptr);
  ProbeComponent* numbered = createNamed("Named", "Named0");
  ASSERT_NE(numbered, nullptr);
  exitAndWait(named);
  exitAndWait(numbered);
}

TEST(Manager, RefusesBadRequests) {
  registerProbe("Limited", {{"max_instance", "1"}});
  // Takes the single place that max_instance allows, and must stay alive while the table runs so
  // that the "Limited" row is refused.
  ProbeComponent* only = createProbe("Limited");
  ASSERT_NE(only, nullptr);
  struct Case {
    const char* args;
    const char* why;
  } cases[] = {
      {"NoSuchType", "unknown type"},
      {"", "empty type"},
      {"?instance_name=x", "no type"},
      {"Limited", "max_instance reached"},
      {"Named?instance_name=", "empty instance name"},
      {"Named?instance_name=a/b", "a name that would be a naming path"},
      {"Named?novalue", "a parameter without '='"},
  };
  // The rows with "Named" need a known type, or they would be refused for that and not for their
  // arguments. Registering it here also lets this test run on its own.
  registerProbe("Named");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(testManager().createComponent(c.args), nullptr);
  }
  EXPECT_EQ(testManager().createComponent(nullptr), nullptr);
  exitAndWait(only);
  // The limit counts living instances, so the place is free again once the first one has exited.
  ProbeComponent* again = createProbe("Limited");
  EXPECT_NE(again, nullptr);
  exitAndWait(again);
}

TEST(Manager, RefusesDuplicateAndIncompleteFactories) {
  coil::Properties profile;
  profile.setProperty("implementation_id", "Twice");
  auto create = [](RTC::Manager* m) -> RTC::RTObject_impl* { return new ProbeComponent(m); };
  auto destroy = [](RTC::RTObject_impl* c) { delete c; };
  EXPECT_TRUE(testManager().registerFactory(profile, create, destroy));
  // The second call differs in nothing, so the repeated implementation_id alone is the reason for
  // refusal.
  EXPECT_FALSE(testManager().registerFactory(profile, create, destroy));
  // A profile without an implementation_id leaves nothing to create the component by.
  coil::Properties anonymous;
  EXPECT_FALSE(testManager().registerFactory(anonymous, create, destroy));
}

TEST(Manager, KeepsItsOwnCopyOfTheProfile) {
  {
    coil::Properties profile;
    profile.setProperty("implementation_id", "Copied");
    profile.setProperty("type_name", "Copied");
    profile.setProperty("description", "kept");
    testManager().registerFactory(
        profile, [](RTC::Manager* m) -> RTC::RTObject_impl* { return new ProbeComponent(m); },
        [](RTC::RTObject_impl* c) { delete c; });
    // The profile is first changed and then destroyed at the end of the block, both before a
    // component is created. A manager that kept a pointer or reference to it would not give
    // "kept".
    profile.setProperty("description", "changed after registration");
  }
  ProbeComponent* component = createProbe("Copied");
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(component->getProperties().getProperty("description"), "kept");
  exitAndWait(component);
}

TEST(Manager, FailedInitializeDestroysTheInstance) {
  coil::Properties profile;
  profile.setProperty("implementation_id", "Failing");
  testManager().registerFactory(
      profile,
      [](RTC::Manager* m) -> RTC::RTObject_impl* {
        auto* c = new ProbeComponent(m);
        // Set inside the create function, because the manager initializes the instance before
        // createComponent returns and the test gets no chance to do it in between.
        c->results[probe::Initialize] = RTC::RTC_ERROR;
        return c;
      },
      [](RTC::RTObject_impl* c) { delete c; });
  // The counter covers all probes destroyed so far in this process, so only the difference means
  // something.
  int destroyedBefore = ProbeComponent::destroyed();
  size_t componentsBefore = testManager().getComponents().size();
  EXPECT_EQ(testManager().createComponent("Failing"), nullptr);
  EXPECT_EQ(ProbeComponent::destroyed(), destroyedBefore + 1);
  // The failed instance must not stay in the manager's list, where it would be a dangling pointer
  // after its deletion.
  EXPECT_EQ(testManager().getComponents().size(), componentsBefore);
}

TEST(Manager, ProfileAndPropertiesReachPeers) {
  registerProbe("Profiled");
  ProbeComponent* component = createProbe("Profiled");
  ASSERT_NE(component, nullptr);
  // Asks through the object reference, as a peer would. The _var frees the returned profile at the
  // end of the test.
  RTC::ComponentProfile_var profile = component->getObjRef()->get_component_profile();
  EXPECT_STREQ(profile->instance_name, "Profiled0");
  EXPECT_STREQ(profile->type_name, "Profiled");
  EXPECT_STREQ(profile->description, "probe component");
  EXPECT_STREQ(profile->version, "2.1.0");
  EXPECT_STREQ(profile->vendor, "ProbeVendor");
  EXPECT_STREQ(profile->category, "ProbeCategory");
  EXPECT_TRUE(CORBA::is_nil(profile->parent));
  EXPECT_EQ(profile->port_profiles.length(), 0u);
  // Profile, configuration and instance name, all as strings.
  EXPECT_EQ(propertyOf(profile.in(), "instance_name"), "Profiled0");
  EXPECT_EQ(propertyOf(profile.in(), "vendor"), "ProbeVendor");
  EXPECT_EQ(propertyOf(profile.in(), "exec_cxt.periodic.rate"), "1000.0");
  // Differs from the built-in default YES, so the component carries configured values and not just
  // the defaults.
  EXPECT_EQ(propertyOf(profile.in(), "naming.enable"), "NO");
  exitAndWait(component);
}

TEST(Manager, ExitRepliesThenFinalizesTheComponent) {
  registerProbe("Exiting");
  ProbeComponent* component = createProbe("Exiting");
  ASSERT_NE(component, nullptr);
  // Activated first, so that exit has to deal with a running component and not only an idle one.
  ASSERT_EQ(component->context()->activate_component(component->getObjRef()), RTC::RTC_OK);
  // A reference of its own, still valid to call through after the component and the references it
  // holds are gone.
  RTC::RTObject_var ref = RTC::RTObject::_duplicate(component->getObjRef());
  int destroyedBefore = ProbeComponent::destroyed();

  EXPECT_EQ(exitAndWait(component), RTC::RTC_OK);
  EXPECT_EQ(ProbeComponent::destroyed(), destroyedBefore + 1);
  // The servant is gone with the component.
  EXPECT_THROW(ref->get_component_profile(), CORBA::OBJECT_NOT_EXIST);
  EXPECT_THROW(ref->exit(), CORBA::OBJECT_NOT_EXIST);
}

TEST(Manager, FinalizationDeactivatesStopsAndFinalizesOnce) {
  // Recorded by the delete function, which sees the counts of the instance.
  static int deactivated = -1, finalized = -1, shutdowns = -1;
  coil::Properties profile;
  profile.setProperty("implementation_id", "Ordered");
  testManager().registerFactory(
      profile, [](RTC::Manager* m) -> RTC::RTObject_impl* { return new ProbeComponent(m); },
      [](RTC::RTObject_impl* c) {
        // The cast is valid because the create function above makes nothing but ProbeComponent
        // objects.
        auto* p = static_cast<ProbeComponent*>(c);
        // The counts are part of the instance, so they have to be copied out before the delete
        // below.
        deactivated = p->counts[probe::Deactivated];
        finalized = p->counts[probe::Finalize];
        shutdowns = p->counts[probe::Shutdown];
        delete c;
      });
  ProbeComponent* component = createProbe("Ordered");
  ASSERT_NE(component, nullptr);
  ASSERT_EQ(component->context()->activate_component(component->getObjRef()), RTC::RTC_OK);
  exitAndWait(component);
  // Exactly 1 matters in all three checks: 0 would mean a skipped callback, 2 a repeated shutdown
  // step. Without the activation above, no deactivation would be due.
  EXPECT_EQ(deactivated, 1);
  EXPECT_EQ(shutdowns, 1);
  EXPECT_EQ(finalized, 1);
}

}  // namespace
