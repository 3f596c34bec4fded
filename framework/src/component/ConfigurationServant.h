// The SDOPackage::Configuration object of a component that declares no
// configuration parameters: configuration sets that peers may add, change,
// activate and remove, starting with the active set "default" with no
// values, which stays; the device profile peers set; no SDO services, no
// organizations.
//
// A change to any set leaves no active set until a set is activated
// (get_active_configuration_set raises NotAvailable meanwhile), as peers
// expect of OpenRTM components. Values are strings.
//
// Reference counted (the POA and the component servant each hold one).
// Thread-safe.
#ifndef FRAMEWORK_COMPONENT_CONFIGURATIONSERVANT_H
#define FRAMEWORK_COMPONENT_CONFIGURATIONSERVANT_H

#include <rtm/idl/SDOPackageSkel.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "orb/CountedServant.h"

namespace RTC {
namespace detail {

class ConfigurationServant : public virtual POA_SDOPackage::Configuration, public CountedServant {
 public:
  ConfigurationServant();
  ConfigurationServant(const ConfigurationServant&) = delete;
  ConfigurationServant& operator=(const ConfigurationServant&) = delete;

  /// The object's reference, duplicated; activates it in the ORB's POA on
  /// the first call. OBJECT_NOT_EXIST once deactivated.
  SDOPackage::Configuration_ptr reference();
  /// Deactivates the object if it was activated; later calls to it raise
  /// OBJECT_NOT_EXIST.
  void deactivate();

  /// The device profile last set, all empty at first.
  SDOPackage::DeviceProfile* deviceProfile();

  CORBA::Boolean set_device_profile(const SDOPackage::DeviceProfile& dProfile) override;
  CORBA::Boolean add_service_profile(const SDOPackage::ServiceProfile& sProfile) override;
  CORBA::Boolean add_organization(SDOPackage::Organization_ptr organization_object) override;
  CORBA::Boolean remove_service_profile(const char* id) override;
  CORBA::Boolean remove_organization(const char* organization_id) override;
  SDOPackage::ParameterList* get_configuration_parameters() override;
  SDOPackage::NVList* get_configuration_parameter_values() override;
  CORBA::Any* get_configuration_parameter_value(const char* name) override;
  CORBA::Boolean set_configuration_parameter(const char* name, const CORBA::Any& value) override;
  SDOPackage::ConfigurationSetList* get_configuration_sets() override;
  SDOPackage::ConfigurationSet* get_configuration_set(const char* config_id) override;
  CORBA::Boolean set_configuration_set_values(
      const SDOPackage::ConfigurationSet& configuration_set) override;
  SDOPackage::ConfigurationSet* get_active_configuration_set() override;
  CORBA::Boolean add_configuration_set(
      const SDOPackage::ConfigurationSet& configuration_set) override;
  CORBA::Boolean remove_configuration_set(const char* config_id) override;
  CORBA::Boolean activate_configuration_set(const char* config_id) override;

 private:
  using Values = std::vector<std::pair<std::string, std::string>>;
  struct Set {
    std::string id;
    Values values;
  };

  /// The set's values; InvalidParameter when one is not a string.
  static Values valuesOf(const SDOPackage::ConfigurationSet& set);
  // REQUIRES: m_mutex held.
  Set* find(const std::string& id);
  static SDOPackage::ConfigurationSet* toWire(const Set& set);

  std::mutex m_mutex;
  std::vector<Set> m_sets;  // in the order they were added
  std::string m_activeId;
  bool m_activeApplied = true;  // false from a change until the next activation
  SDOPackage::DeviceProfile m_deviceProfile;
  PortableServer::POA_var m_poa;  // nil until activated
  PortableServer::ObjectId_var m_objectId;
  bool m_deactivated = false;
};

}  // namespace detail
}  // namespace RTC

#endif
