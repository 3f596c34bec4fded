// RTC::RTObject_impl: the base of every component.
//
// The framework calls the on* callbacks one at a time, from the component's
// execution context thread (onInitialize and onFinalize from the manager).
// Every default returns RTC_OK. The CORBA servant behind getObjRef() is held
// in a private implementation.
#ifndef RTM_RTOBJECT_H
#define RTM_RTOBJECT_H

#include <rtm/RTC.h>
#include <rtm/SystemLogger.h>

#include <memory>
#include <string>

namespace RTC {

class Manager;
class InPortBase;
class OutPortBase;
class PortBase;

class RTObject_impl {
 public:
  explicit RTObject_impl(Manager* manager);
  virtual ~RTObject_impl();

  virtual ReturnCode_t onInitialize();
  virtual ReturnCode_t onFinalize();
  virtual ReturnCode_t onStartup(UniqueId exec_handle);
  virtual ReturnCode_t onShutdown(UniqueId exec_handle);
  virtual ReturnCode_t onActivated(UniqueId exec_handle);
  virtual ReturnCode_t onDeactivated(UniqueId exec_handle);
  virtual ReturnCode_t onExecute(UniqueId exec_handle);
  virtual ReturnCode_t onAborting(UniqueId exec_handle);
  virtual ReturnCode_t onError(UniqueId exec_handle);
  virtual ReturnCode_t onReset(UniqueId exec_handle);
  virtual ReturnCode_t onStateUpdate(UniqueId exec_handle);
  virtual ReturnCode_t onRateChanged(UniqueId exec_handle);

  /// Registers a port; its profile name becomes "<instance>.<name>".
  bool addInPort(const char* name, InPortBase& port);
  bool addOutPort(const char* name, OutPortBase& port);

  /// This component's CORBA reference (not duplicated).
  RTObject_ptr getObjRef() const;
  /// The context with this handle (0: the owned periodic one), or nil.
  ExecutionContext_ptr getExecutionContext(UniqueId exec_handle);

  const char* getInstanceName() const;
  const char* getTypeName() const;
  /// Profile and configuration of this instance.
  coil::Properties& getProperties();

  /// Framework use: the implementation behind this component.
  struct Impl;
  Impl& impl() { return *m_impl; }

 protected:
  mutable Logger rtclog;

 private:
  RTObject_impl(const RTObject_impl&) = delete;
  RTObject_impl& operator=(const RTObject_impl&) = delete;

  std::unique_ptr<Impl> m_impl;
};

}  // namespace RTC

#endif
