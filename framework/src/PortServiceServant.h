// The RTC::PortService object of a data port: its profile, its connector
// profiles and the connect / disconnect handshake.
//
// Thread-safe. No lock is held across a call to another object, so a peer may
// call back (get_connector_profiles) while this port's notify_connect runs.
// Reference counted: the POA and the PortBase each hold one.
#ifndef FRAMEWORK_PORTSERVICESERVANT_H
#define FRAMEWORK_PORTSERVICESERVANT_H

#include <rtm/SystemLogger.h>
#include <rtm/idl/RTCSkel.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DataPortRole.h"

namespace RTC {
namespace detail {

class PortServiceServant : public POA_RTC::PortService {
 public:
  explicit PortServiceServant(const std::string& portName);

  /// REQUIRES: called once, before activate().
  void setRole(std::shared_ptr<DataPortRole> role);
  /// Names the port "<instanceName>.<port name>" and activates it in the
  /// root POA on the first call.
  void activate(RTObject_ptr owner, const std::string& instanceName);
  /// Drops every connection (telling the peers) and deactivates the object.
  void deactivate();
  /// Not duplicated; nil before activate().
  PortService_ptr reference() const;
  /// The current profile, without checking the peers first.
  PortProfile* profile() const;

  PortProfile* get_port_profile() override;
  ConnectorProfileList* get_connector_profiles() override;
  ConnectorProfile* get_connector_profile(const char* connector_id) override;
  ReturnCode_t connect(ConnectorProfile& connector_profile) override;
  ReturnCode_t disconnect(const char* connector_id) override;
  ReturnCode_t disconnect_all() override;
  ReturnCode_t notify_connect(ConnectorProfile& connector_profile) override;
  ReturnCode_t notify_disconnect(const char* connector_id) override;

 private:
  /// Disconnects every connection that lists a port that no longer exists.
  void dropDeadConnections();
  bool find(const std::string& id, ConnectorProfile& profile) const;
  void store(const ConnectorProfile& profile);
  /// Releases the role's transport and forgets the profile.
  void forget(const std::string& id);
  std::size_t connectionCount() const;
  /// The index of this port in `ports`, or -1.
  int indexOfSelf(const PortServiceList& ports) const;

  const std::string m_portName;
  std::shared_ptr<DataPortRole> m_role;
  mutable std::mutex m_mutex;
  std::string m_profileName;
  RTObject_var m_owner;
  PortService_var m_reference;
  PortableServer::ObjectId_var m_objectId;
  std::vector<ConnectorProfile> m_connections;
  Logger rtclog;
};

}  // namespace detail
}  // namespace RTC

#endif
