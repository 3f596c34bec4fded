/*
 * Answers remote configuration calls from an in-memory list of named sets, guarded together with
 * the rest of the state by one mutex. Incoming sets pass through valuesOf() before the lock is
 * taken, and outgoing ones are built by toWire() as copies the caller owns. m_activeId names the
 * active set and m_activeApplied tells whether it may be reported: set_configuration_set_values()
 * clears the flag and activate_configuration_set() sets it again. Activation changes only these
 * two fields.
 */
#include "component/ConfigurationServant.h"

#include <algorithm>

#include "orb/OrbRuntime.h"

namespace RTC {
namespace detail {

namespace {

// Used both to create the first set and to refuse its removal, so the two cannot drift apart.
const char kDefaultSet[] = "default";

// Building a std::string from a null pointer is undefined, so null is mapped to empty and then
// meets the same checks as an empty argument.
std::string text(const char* value) { return value != nullptr ? value : ""; }

// The set's id, or InvalidParameter for an empty one.
std::string requireId(const char* id) {
  std::string result = text(id);
  if (result.empty()) throw SDOPackage::InvalidParameter("the configuration set id is empty");
  return result;
}

}  // namespace

// The initial set makes m_activeId name an existing set from the start, and the refusals in
// remove_configuration_set() keep it so.
ConfigurationServant::ConfigurationServant() : m_activeId(kDefaultSet) {
  m_sets.push_back(Set{kDefaultSet, {}});
}

SDOPackage::Configuration_ptr ConfigurationServant::reference() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Tested before the activation below, so a late call cannot bring a deactivated object back.
  if (m_deactivated) throw CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO);
  if (CORBA::is_nil(m_poa)) {
    // poa() returns a reference it still owns; without the duplicate, m_poa would release a count
    // that is not its own.
    m_poa = PortableServer::POA::_duplicate(OrbRuntime::instance().poa());
    m_objectId = m_poa->activate_object(this);
  }
  CORBA::Object_var object = m_poa->id_to_reference(m_objectId.in());
  return SDOPackage::Configuration::_narrow(object.in());
}

void ConfigurationServant::deactivate() {
  PortableServer::POA_var poa;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deactivated = true;
    // Taking the POA out under the lock makes a second call find nil and return. The POA itself is
    // called after unlocking, so requests waiting for m_mutex are not held up by it. m_objectId
    // can be read there because reference() no longer writes it once m_deactivated is set.
    poa = m_poa._retn();
  }
  if (CORBA::is_nil(poa)) return;
  try {
    poa->deactivate_object(m_objectId.in());
  } catch (const CORBA::Exception&) {
    // The POA went first, at ORB shutdown, and took the object with it.
  }
}

SDOPackage::DeviceProfile* ConfigurationServant::deviceProfile() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return new SDOPackage::DeviceProfile(m_deviceProfile);
}

CORBA::Boolean ConfigurationServant::set_device_profile(const SDOPackage::DeviceProfile& dProfile) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_deviceProfile = dProfile;
  return true;
}

// No SDO service of a peer is taken on, and none of its own is removable.
CORBA::Boolean ConfigurationServant::add_service_profile(const SDOPackage::ServiceProfile&) {
  return false;
}

CORBA::Boolean ConfigurationServant::remove_service_profile(const char*) { return false; }

// The component takes part in no organization, so rtcat shows it as
// monolithic.
CORBA::Boolean ConfigurationServant::add_organization(SDOPackage::Organization_ptr) {
  return false;
}

CORBA::Boolean ConfigurationServant::remove_organization(const char*) { return false; }

SDOPackage::ParameterList* ConfigurationServant::get_configuration_parameters() {
  return new SDOPackage::ParameterList;
}

SDOPackage::NVList* ConfigurationServant::get_configuration_parameter_values() {
  return new SDOPackage::NVList;
}

CORBA::Any* ConfigurationServant::get_configuration_parameter_value(const char* name) {
  if (text(name).empty()) throw SDOPackage::InvalidParameter("the parameter name is empty");
  // A non-empty name yields an empty Any rather than an error.
  return new CORBA::Any;
}

CORBA::Boolean ConfigurationServant::set_configuration_parameter(const char* name,
                                                                 const CORBA::Any&) {
  if (text(name).empty()) throw SDOPackage::InvalidParameter("the parameter name is empty");
  return false;  // there is no such parameter
}

SDOPackage::ConfigurationSetList* ConfigurationServant::get_configuration_sets() {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto* list = new SDOPackage::ConfigurationSetList;
  list->length(static_cast<CORBA::ULong>(m_sets.size()));
  for (CORBA::ULong i = 0; i < list->length(); ++i) {
    // The _var frees this temporary once its contents have been copied into the list element.
    SDOPackage::ConfigurationSet_var set = toWire(m_sets[i]);
    (*list)[i] = set.in();
  }
  return list;
}

// The operation may raise no InvalidParameter, so a bad id is an internal
// error.
SDOPackage::ConfigurationSet* ConfigurationServant::get_configuration_set(const char* config_id) {
  const std::string id = text(config_id);
  if (id.empty()) throw SDOPackage::InternalError("the configuration set id is empty");
  std::lock_guard<std::mutex> lock(m_mutex);
  const Set* set = find(id);
  if (set == nullptr) throw SDOPackage::InternalError(("no configuration set " + id).c_str());
  return toWire(*set);
}

CORBA::Boolean ConfigurationServant::set_configuration_set_values(
    const SDOPackage::ConfigurationSet& configuration_set) {
  const std::string id = requireId(configuration_set.id);
  // Conversion comes first, so a value that is not a string raises its exception before any set is
  // changed.
  Values values = valuesOf(configuration_set);
  std::lock_guard<std::mutex> lock(m_mutex);
  Set* set = find(id);
  if (set == nullptr) {
    m_sets.push_back(Set{id, std::move(values)});
  } else {
    // Values are merged, not replaced: with a=1, b=2 held and b=3, c=4 sent, the set becomes a=1,
    // b=3, c=4. Names that are not sent keep their values.
    for (auto& value : values) {
      auto same = std::find_if(set->values.begin(), set->values.end(),
                               [&value](const auto& held) { return held.first == value.first; });
      if (same == set->values.end()) {
        set->values.push_back(std::move(value));
      } else {
        same->second = std::move(value.second);
      }
    }
  }
  // Cleared whichever set was changed, and also when a new one was created. m_activeId is left as
  // it is.
  m_activeApplied = false;
  return true;
}

SDOPackage::ConfigurationSet* ConfigurationServant::get_active_configuration_set() {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Set* set = find(m_activeId);
  if (!m_activeApplied || set == nullptr) {
    throw SDOPackage::NotAvailable("a changed configuration set awaits activation");
  }
  return toWire(*set);
}

CORBA::Boolean ConfigurationServant::add_configuration_set(
    const SDOPackage::ConfigurationSet& configuration_set) {
  // An empty or duplicate id is answered with false, not an exception, hence text() rather than
  // requireId(). A value that is not a string still raises InvalidParameter.
  const std::string id = text(configuration_set.id);
  Values values = valuesOf(configuration_set);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (id.empty() || find(id) != nullptr) return false;
  // Unlike set_configuration_set_values(), this leaves m_activeApplied alone, so the active set
  // stays available.
  m_sets.push_back(Set{id, std::move(values)});
  return true;
}

CORBA::Boolean ConfigurationServant::remove_configuration_set(const char* config_id) {
  const std::string id = requireId(config_id);
  std::lock_guard<std::mutex> lock(m_mutex);
  // The active id is protected even while a change awaits activation; removing its set would leave
  // m_activeId naming nothing.
  if (id == m_activeId || id == kDefaultSet) return false;
  auto set =
      std::find_if(m_sets.begin(), m_sets.end(), [&id](const Set& held) { return held.id == id; });
  if (set == m_sets.end()) return false;
  m_sets.erase(set);
  return true;
}

CORBA::Boolean ConfigurationServant::activate_configuration_set(const char* config_id) {
  const std::string id = requireId(config_id);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (find(id) == nullptr) {
    throw SDOPackage::InvalidParameter(("no configuration set " + id).c_str());
  }
  // Activating the id that is already active is meaningful: it ends the NotAvailable state after a
  // change.
  m_activeId = id;
  m_activeApplied = true;
  return true;
}

ConfigurationServant::Values ConfigurationServant::valuesOf(
    const SDOPackage::ConfigurationSet& set) {
  Values values;
  for (CORBA::ULong i = 0; i < set.configuration_data.length(); ++i) {
    const SDOPackage::NameValue& entry = set.configuration_data[i];
    const char* value = nullptr;
    // The extracted pointer still belongs to the Any; the text is copied when the pair is built
    // below. Order and repeated names are kept as sent.
    if (!(entry.value >>= value)) {
      throw SDOPackage::InvalidParameter(
          ("the value of " + text(entry.name) + " is not a string").c_str());
    }
    values.emplace_back(text(entry.name), value);
  }
  return values;
}

// The pointer goes into m_sets, so adding or erasing a set invalidates it, and it must not be used
// after the lock is released.
ConfigurationServant::Set* ConfigurationServant::find(const std::string& id) {
  for (Set& set : m_sets) {
    if (set.id == id) return &set;
  }
  return nullptr;
}

SDOPackage::ConfigurationSet* ConfigurationServant::toWire(const Set& set) {
  auto* wire = new SDOPackage::ConfigurationSet;
  // c_str() gives a const char*, which the CORBA string member copies; a plain char* would be
  // taken over and later freed by it.
  wire->id = set.id.c_str();
  // The description a peer sends is not stored, so an empty one is returned.
  wire->description = "";
  wire->configuration_data.length(static_cast<CORBA::ULong>(set.values.size()));
  for (CORBA::ULong i = 0; i < wire->configuration_data.length(); ++i) {
    wire->configuration_data[i].name = set.values[i].first.c_str();
    wire->configuration_data[i].value <<= set.values[i].second.c_str();
  }
  return wire;
}

}  // namespace detail
}  // namespace RTC
