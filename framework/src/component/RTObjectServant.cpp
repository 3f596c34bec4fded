/*
 * Answers a component's CORBA operations, forwarding those that concern the component to its Impl.
 * Every operation first creates a Call, which raises an exception once the servant is detached and
 * otherwise counts the operation as in progress. Component callbacks go through runCallback() to
 * invokeFromPeer(), where the stage of the component decides whether they run. detach() clears the
 * owner and waits for the count to reach zero, so the two sides share m_owner and m_calls under
 * m_mutex. The device profile and the Configuration reference come from m_configuration, which the
 * servant itself holds.
 */
#include "component/RTObjectServant.h"

namespace RTC {
namespace detail {

// Counts one call in progress; raises OBJECT_NOT_EXIST once detached. The
// owner is taken while the call is counted, so detach() cannot clear it under
// the call: the call keeps its own pointer, valid until the count drops.
class RTObjectServant::Call {
 public:
  explicit Call(RTObjectServant& servant) : m_servant(servant) {
    std::lock_guard<std::mutex> lock(servant.m_mutex);
    // Thrown before the count goes up, which matters because the destructor does not run for a
    // Call whose constructor threw. COMPLETED_NO tells the client that the operation was not
    // carried out.
    if (servant.m_owner == nullptr) throw CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO);
    m_owner = servant.m_owner;
    ++servant.m_calls;
  }
  ~Call() {
    std::lock_guard<std::mutex> lock(m_servant.m_mutex);
    // Notifies with the mutex held, so detach() cannot get past its wait before the notification
    // is done.
    if (--m_servant.m_calls == 0) m_servant.m_idle.notify_all();
  }
  RTObject_impl::Impl& owner() const { return *m_owner; }

 private:
  RTObjectServant& m_servant;
  RTObject_impl::Impl* m_owner;
};

RTObjectServant::RTObjectServant(RTObject_impl::Impl& owner)
    : m_owner(&owner), m_configuration(new ConfigurationServant) {}

RTObjectServant::~RTObjectServant() {
  // Runs when the last reference to the servant goes, which can be later than detach(). The
  // Configuration object is therefore not taken down by detach() itself.
  m_configuration->deactivate();
  m_configuration->_remove_ref();
}

void RTObjectServant::detach() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Cleared before the wait, so that new calls fail and the count can only fall. With two calls in
  // progress, m_calls goes 2, 1, 0, and the wait gives up m_mutex meanwhile so that they can count
  // themselves out.
  m_owner = nullptr;
  m_idle.wait(lock, [this] { return m_calls == 0; });
}

ReturnCode_t RTObjectServant::runCallback(Callback action, ExecutionContextHandle_t handle) {
  // Lives until the callback has returned, so a slow callback, or one queued behind another, holds
  // up detach() for that long.
  Call call(*this);
  return call.owner().invokeFromPeer(action, handle);
}

// The manager runs onInitialize and onFinalize itself, exactly once each.
ReturnCode_t RTObjectServant::on_initialize() {
  // The variable is there for its constructor: a detached servant raises OBJECT_NOT_EXIST instead
  // of returning RTC_OK. A peer gets RTC_OK although nothing is run.
  Call call(*this);
  return RTC_OK;
}

ReturnCode_t RTObjectServant::on_finalize() {
  Call call(*this);
  return RTC_OK;
}

ReturnCode_t RTObjectServant::on_startup(ExecutionContextHandle_t exec_handle) {
  return runCallback(Callback::Startup, exec_handle);
}

ReturnCode_t RTObjectServant::on_shutdown(ExecutionContextHandle_t exec_handle) {
  return runCallback(Callback::Shutdown, exec_handle);
}

ReturnCode_t RTObjectServant::on_activated(ExecutionContextHandle_t exec_handle) {
  return runCallback(Callback::Activated, exec_handle);
}

ReturnCode_t RTObjectServant::on_deactivated(ExecutionContextHandle_t exec_handle) {
  return runCallback(Callback::Deactivated, exec_handle);
}

ReturnCode_t RTObjectServant::on_aborting(ExecutionContextHandle_t exec_handle) {
  return runCallback(Callback::Aborting, exec_handle);
}

ReturnCode_t RTObjectServant::on_error(ExecutionContextHandle_t exec_handle) {
  return runCallback(Callback::Error, exec_handle);
}

ReturnCode_t RTObjectServant::on_reset(ExecutionContextHandle_t exec_handle) {
  return runCallback(Callback::Reset, exec_handle);
}

ReturnCode_t RTObjectServant::on_execute(ExecutionContextHandle_t exec_handle) {
  return runCallback(Callback::Execute, exec_handle);
}

ReturnCode_t RTObjectServant::on_state_update(ExecutionContextHandle_t exec_handle) {
  return runCallback(Callback::StateUpdate, exec_handle);
}

ReturnCode_t RTObjectServant::on_rate_changed(ExecutionContextHandle_t exec_handle) {
  return runCallback(Callback::RateChanged, exec_handle);
}

// The manager initializes and finalizes components; peers use exit().
ReturnCode_t RTObjectServant::initialize() {
  // Peers are refused at every stage; the Call only puts OBJECT_NOT_EXIST first once the servant
  // is detached.
  Call call(*this);
  return PRECONDITION_NOT_MET;
}

ReturnCode_t RTObjectServant::finalize() {
  Call call(*this);
  return PRECONDITION_NOT_MET;
}

CORBA::Boolean RTObjectServant::is_alive(::RTC::ExecutionContext_ptr exec_context) {
  Call call(*this);
  return call.owner().isAlive(exec_context);
}

ReturnCode_t RTObjectServant::exit() {
  Call call(*this);
  // RTC_OK means that the request was taken or that the component is going already, not that it
  // has been finalized.
  return call.owner().requestExit();
}

ExecutionContextHandle_t RTObjectServant::attach_context(::RTC::ExecutionContext_ptr exec_context) {
  Call call(*this);
  // A refused context is reported as handle -1, not as an exception.
  return call.owner().attachContext(exec_context);
}

ReturnCode_t RTObjectServant::detach_context(ExecutionContextHandle_t exec_handle) {
  Call call(*this);
  return call.owner().detachContext(exec_handle);
}

::RTC::ExecutionContext_ptr RTObjectServant::get_context(ExecutionContextHandle_t exec_handle) {
  Call call(*this);
  return call.owner().getContext(exec_handle);
}

ExecutionContextList* RTObjectServant::get_owned_contexts() {
  Call call(*this);
  // The list passes to the ORB, which frees it once the reply is sent; the Impl therefore builds a
  // new one for each call.
  return call.owner().ownedContexts();
}

ExecutionContextList* RTObjectServant::get_participating_contexts() {
  Call call(*this);
  return call.owner().participatingContexts();
}

ExecutionContextHandle_t RTObjectServant::get_context_handle(::RTC::ExecutionContext_ptr cxt) {
  Call call(*this);
  return call.owner().contextHandle(cxt);
}

// This component belongs to no organization and offers no SDO services;
// peers may set its device profile through its Configuration.
SDOPackage::OrganizationList* RTObjectServant::get_owned_organizations() {
  Call call(*this);
  // An empty list and not null, since the C++ mapping does not let an operation return a null
  // pointer for a sequence.
  return new SDOPackage::OrganizationList;
}

char* RTObjectServant::get_sdo_id() {
  Call call(*this);
  // The ORB frees the returned string, so it has to be a copy made with string_dup(). The id is
  // the instance name.
  return CORBA::string_dup(call.owner().instanceName().c_str());
}

char* RTObjectServant::get_sdo_type() {
  Call call(*this);
  // Answers with the "description" property and not with type_name; it is read anew on each call.
  return CORBA::string_dup(call.owner().properties().getProperty("description").c_str());
}

SDOPackage::DeviceProfile* RTObjectServant::get_device_profile() {
  // The owner is not used here. The Call makes the operation fail after detach() like the others.
  Call call(*this);
  return m_configuration->deviceProfile();
}

SDOPackage::ServiceProfileList* RTObjectServant::get_service_profiles() {
  Call call(*this);
  return new SDOPackage::ServiceProfileList;
}

SDOPackage::ServiceProfile* RTObjectServant::get_service_profile(const char* id) {
  Call call(*this);
  // The check for null is needed because building a std::string from a null pointer is undefined.
  // The joined text is a temporary that lives until the exception has been constructed.
  throw SDOPackage::InvalidParameter(
      ("no service profile " + std::string(id != nullptr ? id : "")).c_str());
}

SDOPackage::SDOService_ptr RTObjectServant::get_sdo_service(const char* id) {
  Call call(*this);
  throw SDOPackage::InvalidParameter(
      ("no SDO service " + std::string(id != nullptr ? id : "")).c_str());
}

SDOPackage::Configuration_ptr RTObjectServant::get_configuration() {
  Call call(*this);
  return m_configuration->reference();
}

SDOPackage::Monitoring_ptr RTObjectServant::get_monitoring() {
  Call call(*this);
  // Raised only while attached; a detached servant has already raised OBJECT_NOT_EXIST in the line
  // above.
  throw SDOPackage::InterfaceNotImplemented("monitoring is not served");
}

SDOPackage::OrganizationList* RTObjectServant::get_organizations() {
  Call call(*this);
  return new SDOPackage::OrganizationList;
}

SDOPackage::NVList* RTObjectServant::get_status_list() {
  Call call(*this);
  return new SDOPackage::NVList;
}

CORBA::Any* RTObjectServant::get_status(const char* nme) {
  Call call(*this);
  // Matches the empty list from get_status_list(): no name is known, so each one is refused.
  throw SDOPackage::InvalidParameter(
      ("no status " + std::string(nme != nullptr ? nme : "")).c_str());
}

ComponentProfile* RTObjectServant::get_component_profile() {
  Call call(*this);
  return call.owner().componentProfile();
}

PortServiceList* RTObjectServant::get_ports() {
  Call call(*this);
  return call.owner().portRefs();
}

}  // namespace detail
}  // namespace RTC
