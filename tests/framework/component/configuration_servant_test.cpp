// The Configuration a component serves: its configuration sets as peers
// change, activate and remove them, its device profile, and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/ProbeComponent.h"

namespace {

using probe::ProbeComponent;
using Values = std::vector<std::pair<std::string, std::string>>;

// Builds a set whose values are all strings, each inserted into its Any as a CORBA string, in the
// order given. Names are not checked for duplicates, and an empty list gives a set without data. A
// test that needs a value of another type overwrites the Any afterwards.
SDOPackage::ConfigurationSet makeSet(const char* id, const Values& values) {
  SDOPackage::ConfigurationSet set;
  set.id = id;
  set.description = "";
  set.configuration_data.length(static_cast<CORBA::ULong>(values.size()));
  for (CORBA::ULong i = 0; i < set.configuration_data.length(); ++i) {
    set.configuration_data[i].name = values[i].first.c_str();
    set.configuration_data[i].value <<= values[i].second.c_str();
  }
  return set;
}

// The reverse of makeSet, keeping the order of the set, so comparisons with its result also check
// order. The Any keeps ownership of the extracted text, which is why it is copied into a
// std::string. A value that is not a string fails the test and is listed as empty text.
Values valuesOf(const SDOPackage::ConfigurationSet& set) {
  Values values;
  for (CORBA::ULong i = 0; i < set.configuration_data.length(); ++i) {
    const char* value = nullptr;
    EXPECT_TRUE(set.configuration_data[i].value >>= value);
    values.emplace_back(set.configuration_data[i].name.in(), value != nullptr ? value : "");
  }
  return values;
}

// Keeps the order of the list, so the tests also pin the order in which sets are reported.
std::vector<std::string> idsOf(const SDOPackage::ConfigurationSetList& sets) {
  std::vector<std::string> ids;
  for (CORBA::ULong i = 0; i < sets.length(); ++i) ids.emplace_back(sets[i].id.in());
  return ids;
}

// Gives each test a fresh component and the Configuration reference it serves, so that sets added
// or activated in one test do not reach the next.
class ConfigurationServantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probe::registerProbe("Configured");
    m_component = probe::createProbe("Configured");
    // A failed assertion here skips the test body, but TearDown still runs and has to cope with a
    // null component.
    ASSERT_NE(m_component, nullptr);
    m_configuration = m_component->getObjRef()->get_configuration();
    ASSERT_FALSE(CORBA::is_nil(m_configuration));
  }
  void TearDown() override {
    // The pointer is null when creation failed or when a test has already ended the component
    // itself.
    if (m_component != nullptr) probe::exitAndWait(m_component);
  }

  // Copies the id out before the returned set is freed at the end of the call. While changed
  // values await activation the call inside throws NotAvailable, so this helper is for settled
  // states.
  std::string activeId() {
    SDOPackage::ConfigurationSet_var active = m_configuration->get_active_configuration_set();
    return active->id.in();
  }

  ProbeComponent* m_component = nullptr;
  SDOPackage::Configuration_var m_configuration;
};

TEST_F(ConfigurationServantTest, StartsWithTheEmptyActiveSetDefaultAndNoParameters) {
  SDOPackage::ConfigurationSetList_var sets = m_configuration->get_configuration_sets();
  ASSERT_EQ(idsOf(sets.in()), std::vector<std::string>{"default"});
  EXPECT_EQ(sets[0].configuration_data.length(), 0u);
  EXPECT_STREQ(sets[0].description, "");
  EXPECT_EQ(activeId(), "default");
  SDOPackage::ConfigurationSet_var byId = m_configuration->get_configuration_set("default");
  EXPECT_STREQ(byId->id, "default");

  SDOPackage::ParameterList_var parameters = m_configuration->get_configuration_parameters();
  SDOPackage::NVList_var values = m_configuration->get_configuration_parameter_values();
  EXPECT_EQ(parameters->length(), 0u);
  EXPECT_EQ(values->length(), 0u);
  // A name that is not known gives an Any of type tk_null instead of an exception; an empty name
  // throws, as a later test checks.
  CORBA::Any_var none = m_configuration->get_configuration_parameter_value("rate");
  CORBA::TypeCode_var type = none->type();
  EXPECT_EQ(type->kind(), CORBA::tk_null);
  CORBA::Any text;
  text <<= "1";
  // Setting a parameter that does not exist is answered with false and adds nothing.
  EXPECT_FALSE(m_configuration->set_configuration_parameter("rate", text));

  // Always the same object, as tools compare references.
  SDOPackage::Configuration_var again = m_component->getObjRef()->get_configuration();
  EXPECT_TRUE(again->_is_equivalent(m_configuration));
}

TEST_F(ConfigurationServantTest, ChangedValuesAwaitActivation) {
  ASSERT_TRUE(m_configuration->set_configuration_set_values(makeSet("default", {{"a", "1"}})));
  // "default" is still the active set, but its new values are not in force yet, so there is no
  // active set to report until it is activated again.
  EXPECT_THROW(m_configuration->get_active_configuration_set(), SDOPackage::NotAvailable);
  // Values merge into the set: new names are added, known ones replaced.
  ASSERT_TRUE(
      m_configuration->set_configuration_set_values(makeSet("default", {{"b", "2"}, {"a", "3"}})));
  ASSERT_TRUE(m_configuration->activate_configuration_set("default"));
  SDOPackage::ConfigurationSet_var active = m_configuration->get_active_configuration_set();
  // The first call left a=1 and the second brought b=2, a=3. The known name a keeps its place and
  // takes the new value, and b is appended, hence a=3 before b=2.
  EXPECT_EQ(valuesOf(active.in()), (Values{{"a", "3"}, {"b", "2"}}));

  // A change to another set, which it creates, also waits for an activation.
  ASSERT_TRUE(m_configuration->set_configuration_set_values(makeSet("mode2", {{"c", "4"}})));
  // The pending change is in "mode2", yet the active "default" cannot be reported either.
  EXPECT_THROW(m_configuration->get_active_configuration_set(), SDOPackage::NotAvailable);
  ASSERT_TRUE(m_configuration->activate_configuration_set("mode2"));
  EXPECT_EQ(activeId(), "mode2");
  SDOPackage::ConfigurationSetList_var sets = m_configuration->get_configuration_sets();
  EXPECT_EQ(idsOf(sets.in()), (std::vector<std::string>{"default", "mode2"}));
}

TEST_F(ConfigurationServantTest, SetsAreAddedAndRemovedButNeitherTheActiveOneNorDefault) {
  ASSERT_TRUE(m_configuration->add_configuration_set(makeSet("extra", {{"k", "v"}})));
  EXPECT_EQ(activeId(), "default");  // adding changes no set
  // A taken id and an empty id are both refused with false here, not with an exception.
  EXPECT_FALSE(m_configuration->add_configuration_set(makeSet("extra", {})));
  EXPECT_FALSE(m_configuration->add_configuration_set(makeSet("", {})));
  SDOPackage::ConfigurationSet_var extra = m_configuration->get_configuration_set("extra");
  EXPECT_EQ(valuesOf(extra.in()), (Values{{"k", "v"}}));

  EXPECT_FALSE(m_configuration->remove_configuration_set("default"));
  ASSERT_TRUE(m_configuration->activate_configuration_set("extra"));
  // "extra" is refused because it is active. "default" is refused both before this, while active,
  // and after it, while another set is active.
  EXPECT_FALSE(m_configuration->remove_configuration_set("extra"));
  EXPECT_FALSE(m_configuration->remove_configuration_set("default"));
  EXPECT_FALSE(m_configuration->add_configuration_set(makeSet("default", {})));
  // "spare" is neither active nor "default", so it can be removed, and a second removal finds
  // nothing and answers false.
  ASSERT_TRUE(m_configuration->add_configuration_set(makeSet("spare", {})));
  EXPECT_TRUE(m_configuration->remove_configuration_set("spare"));
  EXPECT_FALSE(m_configuration->remove_configuration_set("spare"));
  SDOPackage::ConfigurationSetList_var sets = m_configuration->get_configuration_sets();
  EXPECT_EQ(idsOf(sets.in()), (std::vector<std::string>{"default", "extra"}));
}

// Refusals come in two forms that callers must tell apart. Lookups throw InternalError, and
// activation throws InvalidParameter, for empty and unknown ids alike. Removal throws for an empty
// id but answers false for an unknown one.
TEST_F(ConfigurationServantTest, RefusesEmptyAndUnknownIdsAndNonStringValues) {
  EXPECT_THROW(m_configuration->get_configuration_set(""), SDOPackage::InternalError);
  EXPECT_THROW(m_configuration->get_configuration_set("none"), SDOPackage::InternalError);
  EXPECT_THROW(m_configuration->activate_configuration_set(""), SDOPackage::InvalidParameter);
  EXPECT_THROW(m_configuration->activate_configuration_set("none"), SDOPackage::InvalidParameter);
  EXPECT_THROW(m_configuration->remove_configuration_set(""), SDOPackage::InvalidParameter);
  EXPECT_FALSE(m_configuration->remove_configuration_set("none"));
  EXPECT_THROW(m_configuration->set_configuration_set_values(makeSet("", {})),
               SDOPackage::InvalidParameter);
  EXPECT_THROW(m_configuration->get_configuration_parameter_value(""),
               SDOPackage::InvalidParameter);

  SDOPackage::ConfigurationSet numeric = makeSet("default", {{"n", ""}});
  // Replaces the string in the Any with a CORBA long, which makes the value's type the reason for
  // the refusal.
  numeric.configuration_data[0].value <<= static_cast<CORBA::Long>(5);
  EXPECT_THROW(m_configuration->set_configuration_set_values(numeric),
               SDOPackage::InvalidParameter);
  // A new id is needed here: adding a set named "default" is answered with false because the id is
  // taken, which would hide the check of the value's type.
  numeric.id = "other";
  EXPECT_THROW(m_configuration->add_configuration_set(numeric), SDOPackage::InvalidParameter);
  // Nothing was changed by the refused calls.
  EXPECT_EQ(activeId(), "default");
  SDOPackage::ConfigurationSetList_var sets = m_configuration->get_configuration_sets();
  // "other" must be absent, which shows that the refused add left no partial set behind.
  EXPECT_EQ(idsOf(sets.in()), std::vector<std::string>{"default"});
}

TEST_F(ConfigurationServantTest, KeepsTheDeviceProfileAndTakesNoServicesOrOrganizations) {
  SDOPackage::DeviceProfile device;
  device.device_type = "speaker";
  device.manufacturer = "m";
  device.model = "x1";
  device.version = "2";
  device.properties.length(1);
  device.properties[0].name = "k";
  device.properties[0].value <<= "v";
  EXPECT_TRUE(m_configuration->set_device_profile(device));
  // The profile is set through the Configuration and read back through the component's own object,
  // so the two must share it.
  SDOPackage::DeviceProfile_var held = m_component->getObjRef()->get_device_profile();
  EXPECT_STREQ(held->device_type, "speaker");
  EXPECT_STREQ(held->model, "x1");
  ASSERT_EQ(held->properties.length(), 1u);

  SDOPackage::ServiceProfile service;
  service.id = "observer";
  service.interface_type = "IDL:RTC/ComponentObserver:1.0";
  service.service = SDOPackage::SDOService::_nil();
  // Services and organizations are refused with false, without an exception, and the lists read
  // from the component stay empty.
  EXPECT_FALSE(m_configuration->add_service_profile(service));
  EXPECT_FALSE(m_configuration->remove_service_profile("observer"));
  SDOPackage::ServiceProfileList_var services = m_component->getObjRef()->get_service_profiles();
  EXPECT_EQ(services->length(), 0u);

  EXPECT_FALSE(m_configuration->add_organization(SDOPackage::Organization::_nil()));
  EXPECT_FALSE(m_configuration->remove_organization("none"));
  SDOPackage::OrganizationList_var organizations = m_component->getObjRef()->get_organizations();
  EXPECT_EQ(organizations->length(), 0u);
}

TEST_F(ConfigurationServantTest, GoesWithItsComponent) {
  probe::exitAndWait(m_component);
  // Keeps TearDown from finalizing a component that has already gone.
  m_component = nullptr;
  // The reference held by the fixture is not nil but does not keep the served object alive, so a
  // call through it raises the CORBA system exception for a missing object.
  EXPECT_THROW(m_configuration->get_configuration_sets(), CORBA::OBJECT_NOT_EXIST);
}

}  // namespace
