// The RTC::PortService object of a data port: its profile, its connector
// profiles and the connect / disconnect handshake.
//
// Thread-safe. No lock is held across a call to another object, so a peer may
// call back (get_connector_profiles) while this port's notify_connect runs.
// Reference counted: the POA and the PortBase each hold one.
#ifndef FRAMEWORK_PORTS_PORTSERVICESERVANT_H
#define FRAMEWORK_PORTS_PORTSERVICESERVANT_H

#include <rtm/SystemLogger.h>
#include <rtm/idl/RTCSkel.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "orb/CountedServant.h"
#include "ports/DataPortRole.h"

namespace RTC {
namespace detail {

class PortServiceServant : public virtual POA_RTC::PortService, public CountedServant {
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
  enum class PeersState { Connected, NoPeerPort, PortGone, Forgotten };
  struct Stored {
    ConnectorProfile profile;
    std::chrono::steady_clock::time_point since;
  };

  /// Disconnects every connection that lists a port that no longer exists,
  /// and forgets those that a peer port no longer has. When the port is
  /// `full`, also disconnects those that list no other port and have been
  /// idle for port.connection_timeout.
  void dropDeadConnections(bool full = false);
  /// Asks every other port of `profile` for its connections.
  PeersState peersState(const ConnectorProfile& profile);
  /// True when a port of `ports` other than ports[self] lists a connection
  /// with this port.
  bool connectedAlready(const PortServiceList& ports, int self) const;
  bool find(const std::string& id, ConnectorProfile& profile) const;
  /// Counts connection `id` against `limit` until storeReserved() or
  /// unreserve(), so that concurrent handshakes cannot pass the limit
  /// together. PRECONDITION_NOT_MET when the limit is reached (`full` set),
  /// `id` is in a handshake already, or the port is closing.
  ReturnCode_t reserve(const std::string& id, std::size_t limit, bool& full);
  void unreserve(const std::string& id);
  /// Stores (or replaces) the reserved profile; false, storing nothing, once
  /// the port is closing.
  bool storeReserved(const ConnectorProfile& profile);
  void erase(const std::string& id);
  /// The index of this port in `ports`, or -1.
  int indexOfSelf(const PortServiceList& ports) const;

  const std::string m_portName;
  std::shared_ptr<DataPortRole> m_role;
  mutable std::mutex m_mutex;
  std::string m_profileName;
  RTObject_var m_owner;
  PortService_var m_reference;
  PortableServer::ObjectId_var m_objectId;
  std::vector<Stored> m_connections;
  std::set<std::string> m_pending;  // connections in their handshake
  bool m_closing = false;
  Logger rtclog;
};

}  // namespace detail
}  // namespace RTC

#endif
