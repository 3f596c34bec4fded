// RTC::PortBase: a port of a component, served as RTC::PortService.
//
// Ports are plain members of their component. addInPort/addOutPort hand the
// port its owner; from then on peers can reach it over CORBA. Thread-safe:
// profile calls may come from ORB threads while the component runs.
#ifndef RTM_PORTBASE_H
#define RTM_PORTBASE_H

#include <rtm/RTC.h>
#include <rtm/SystemLogger.h>

#include <memory>
#include <string>

namespace RTC {

class PortBase {
 public:
  virtual ~PortBase();

  /// The name given at construction ("inSpeakData").
  const char* getName() const;

  /// Framework use: binds the port to its component and activates its
  /// servant; the profile name becomes "<instanceName>.<name>".
  void setOwner(RTObject_ptr owner, const std::string& instanceName);
  /// This port's reference (not duplicated); nil before setOwner.
  PortService_ptr getPortRef() const;
  /// A copy of the current profile.
  PortProfile* getPortProfile() const;
  /// Framework use: drops every connection and deactivates the servant.
  void deactivatePort();

  struct Impl;
  Impl& impl() { return *m_impl; }

 protected:
  explicit PortBase(const char* name);
  mutable Logger rtclog;

 private:
  PortBase(const PortBase&) = delete;
  PortBase& operator=(const PortBase&) = delete;

  std::unique_ptr<Impl> m_impl;
};

}  // namespace RTC

#endif
