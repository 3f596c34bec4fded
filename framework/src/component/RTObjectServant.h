// The CORBA servant of a component: OpenRTM::DataFlowComponent, with the
// RTC, SDO and callback operations it inherits.
//
// The servant forwards to the component's implementation until detach();
// after that every operation raises OBJECT_NOT_EXIST. detach() waits for
// the calls in progress, so the component may be destroyed once it returns.
// Thread-safe.
#ifndef FRAMEWORK_COMPONENT_RTOBJECTSERVANT_H
#define FRAMEWORK_COMPONENT_RTOBJECTSERVANT_H

#include <rtm/idl/OpenRTMSkel.h>

#include <condition_variable>
#include <mutex>

#include "component/ConfigurationServant.h"
#include "component/RTObjectImpl.h"
#include "orb/CountedServant.h"

namespace RTC {
namespace detail {

class RTObjectServant : public virtual POA_OpenRTM::DataFlowComponent, public CountedServant {
 public:
  explicit RTObjectServant(RTObject_impl::Impl& owner);
  /// Deactivates the component's Configuration object.
  ~RTObjectServant() override;

  /// Cuts the servant off from its component. Blocks until calls in progress
  /// have returned. REQUIRES: not called from one of those calls.
  void detach();

  // RTC::Callback
  ReturnCode_t on_initialize() override;
  ReturnCode_t on_finalize() override;
  ReturnCode_t on_startup(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_shutdown(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_activated(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_deactivated(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_aborting(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_error(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_reset(ExecutionContextHandle_t exec_handle) override;

  // RTC::LightweightRTObject
  ReturnCode_t initialize() override;
  ReturnCode_t finalize() override;
  CORBA::Boolean is_alive(::RTC::ExecutionContext_ptr exec_context) override;
  ReturnCode_t exit() override;
  ExecutionContextHandle_t attach_context(::RTC::ExecutionContext_ptr exec_context) override;
  ReturnCode_t detach_context(ExecutionContextHandle_t exec_handle) override;
  ::RTC::ExecutionContext_ptr get_context(ExecutionContextHandle_t exec_handle) override;
  ExecutionContextList* get_owned_contexts() override;
  ExecutionContextList* get_participating_contexts() override;
  ExecutionContextHandle_t get_context_handle(::RTC::ExecutionContext_ptr cxt) override;

  // RTC::DataFlowComponentAction
  ReturnCode_t on_execute(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_state_update(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_rate_changed(ExecutionContextHandle_t exec_handle) override;

  // SDOPackage::SDOSystemElement and SDOPackage::SDO
  SDOPackage::OrganizationList* get_owned_organizations() override;
  char* get_sdo_id() override;
  char* get_sdo_type() override;
  SDOPackage::DeviceProfile* get_device_profile() override;
  SDOPackage::ServiceProfileList* get_service_profiles() override;
  SDOPackage::ServiceProfile* get_service_profile(const char* id) override;
  SDOPackage::SDOService_ptr get_sdo_service(const char* id) override;
  SDOPackage::Configuration_ptr get_configuration() override;
  SDOPackage::Monitoring_ptr get_monitoring() override;
  SDOPackage::OrganizationList* get_organizations() override;
  SDOPackage::NVList* get_status_list() override;
  CORBA::Any* get_status(const char* nme) override;

  // RTC::RTObject
  ComponentProfile* get_component_profile() override;
  PortServiceList* get_ports() override;

 private:
  class Call;
  ReturnCode_t runCallback(Callback callback, ExecutionContextHandle_t handle);

  std::mutex m_mutex;
  std::condition_variable m_idle;
  RTObject_impl::Impl* m_owner;  // null once detached
  int m_calls = 0;
  ConfigurationServant* m_configuration;  // one reference held
};

}  // namespace detail
}  // namespace RTC

#endif
