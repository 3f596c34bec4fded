#include "ports/PortServiceServant.h"

#include <algorithm>
#include <cstring>

#include "orb/OrbRuntime.h"
#include "ports/ConnectorProperties.h"
#include "ports/PeerCalls.h"
#include "util/Uuid.h"

namespace RTC {
namespace detail {

namespace {

const char kEndianKey[] = "dataport.serializer.cdr.endian";
const std::size_t kDefaultConnectionLimit = 100;

bool listsAPortTwice(const PortServiceList& ports) {
  for (CORBA::ULong i = 0; i < ports.length(); ++i) {
    for (CORBA::ULong j = i + 1; j < ports.length(); ++j) {
      if (!CORBA::is_nil(ports[i]) && ports[i]->_is_equivalent(ports[j])) return true;
    }
  }
  return false;
}

// Calls notify_disconnect on ports[from], ports[from + 1] ... until one
// answers without a system exception. False when none did.
bool notifyDisconnectFrom(const PortServiceList& ports, CORBA::ULong from, const std::string& id,
                          ReturnCode_t& result) {
  for (CORBA::ULong i = from; i < ports.length(); ++i) {
    PortService_var port = RTC::PortService::_duplicate(ports[i]);
    if (CORBA::is_nil(port.in())) continue;
    try {
      result = withCallTimeout(port.in())->notify_disconnect(id.c_str());
      return true;
    } catch (const CORBA::SystemException&) {
      // Gone: the next port carries the notification on.
    }
  }
  return false;
}

}  // namespace

PortServiceServant::PortServiceServant(const std::string& portName)
    : m_portName(portName), m_profileName(portName), rtclog(portName.c_str()) {}

void PortServiceServant::setRole(std::shared_ptr<DataPortRole> role) { m_role = std::move(role); }

void PortServiceServant::activate(RTObject_ptr owner, const std::string& instanceName) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_owner = RTObject::_duplicate(owner);
  m_profileName = instanceName.empty() ? m_portName : instanceName + "." + m_portName;
  rtclog.setName(m_profileName.c_str());
  if (m_role) m_role->setLogName(m_profileName);
  if (!CORBA::is_nil(m_reference.in())) return;
  PortableServer::POA_ptr poa = OrbRuntime::instance().poa();
  m_objectId = poa->activate_object(this);
  CORBA::Object_var object = poa->id_to_reference(m_objectId.in());
  m_reference = RTC::PortService::_narrow(object.in());
}

void PortServiceServant::deactivate() {
  {
    // From here on no connection is stored: one whose handshake is under
    // way fails at its end, after disconnect_all.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closing = true;
  }
  disconnect_all();
  PortableServer::ObjectId_var objectId;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_objectId.operator->() == nullptr) return;
    objectId = m_objectId._retn();
  }
  try {
    OrbRuntime::instance().poa()->deactivate_object(objectId.in());
  } catch (const CORBA::Exception& e) {
    RTC_DEBUG(("port object already gone: %s", e._name()));
  }
}

PortService_ptr PortServiceServant::reference() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_reference.in();
}

PortProfile* PortServiceServant::profile() const {
  PortProfile_var profile = new PortProfile;
  std::lock_guard<std::mutex> lock(m_mutex);
  profile->name = m_profileName.c_str();
  profile->interfaces.length(0);
  profile->port_ref = RTC::PortService::_duplicate(m_reference.in());
  profile->connector_profiles.length(static_cast<CORBA::ULong>(m_connections.size()));
  for (std::size_t i = 0; i < m_connections.size(); ++i) {
    profile->connector_profiles[static_cast<CORBA::ULong>(i)] = m_connections[i].profile;
  }
  profile->owner = RTObject::_duplicate(m_owner.in());
  if (m_role) profile->properties = toNVList(m_role->portProperties());
  return profile._retn();
}

PortProfile* PortServiceServant::get_port_profile() {
  dropDeadConnections();
  return profile();
}

ConnectorProfileList* PortServiceServant::get_connector_profiles() {
  dropDeadConnections();
  ConnectorProfileList_var list = new ConnectorProfileList;
  std::lock_guard<std::mutex> lock(m_mutex);
  list->length(static_cast<CORBA::ULong>(m_connections.size()));
  for (std::size_t i = 0; i < m_connections.size(); ++i) {
    list[static_cast<CORBA::ULong>(i)] = m_connections[i].profile;
  }
  return list._retn();
}

ConnectorProfile* PortServiceServant::get_connector_profile(const char* connector_id) {
  ConnectorProfile_var profile = new ConnectorProfile;
  find(connector_id, profile.inout());
  return profile._retn();
}

ReturnCode_t PortServiceServant::connect(ConnectorProfile& connector_profile) {
  if (!hasEntry(connector_profile.properties, kEndianKey)) {
    appendString(connector_profile.properties, kEndianKey, "little,big");
  }
  std::string id = connector_profile.connector_id.in();
  ConnectorProfile existing;
  if (id.empty()) {
    id = makeUuid();
    connector_profile.connector_id = id.c_str();
  } else if (find(id, existing)) {
    RTC_WARN(("connect: connection %s exists already", id.c_str()));
    return PRECONDITION_NOT_MET;
  }
  if (connector_profile.ports.length() == 0 || CORBA::is_nil(connector_profile.ports[0])) {
    RTC_WARN(("connect: connection %s lists no ports", id.c_str()));
    return BAD_PARAMETER;
  }

  // A duplicate, because the reply replaces the profile that holds the port.
  PortService_var first = RTC::PortService::_duplicate(connector_profile.ports[0]);
  ReturnCode_t result = BAD_PARAMETER;
  try {
    result = withCallTimeout(first.in(), handshakeCalls(connector_profile.ports.length(), 0))
                 ->notify_connect(connector_profile);
  } catch (const CORBA::Exception& e) {
    RTC_WARN(("connect: the first port of connection %s failed: %s", id.c_str(), e._name()));
  }
  if (result != RTC_OK) {
    RTC_WARN(("connect: connection %s failed (return code %d); cleaning up", id.c_str(),
              static_cast<int>(result)));
    if (find(id, existing)) {
      disconnect(id.c_str());
    } else {
      ReturnCode_t ignored;
      notifyDisconnectFrom(connector_profile.ports, 0, id, ignored);
    }
  }
  return result;
}

ReturnCode_t PortServiceServant::notify_connect(ConnectorProfile& connector_profile) {
  const std::string id = connector_profile.connector_id.in();
  if (id.empty() || !m_role) return BAD_PARAMETER;
  const int self = indexOfSelf(connector_profile.ports);
  if (self < 0 || listsAPortTwice(connector_profile.ports)) {
    RTC_WARN(("connection %s: this port is not listed exactly once", id.c_str()));
    return BAD_PARAMETER;
  }

  const coil::Properties options =
      connectionOptions(connector_profile.properties, m_role->direction());
  std::size_t limit = 0;
  if (!parseCount(options, m_role->connectionLimitKey(), kDefaultConnectionLimit, limit)) {
    RTC_WARN(("connection %s: %s is not a number", id.c_str(), m_role->connectionLimitKey()));
    return BAD_PARAMETER;
  }
  // A peer may lower the limit for its connection, not raise it.
  limit = std::min(limit, kDefaultConnectionLimit);
  bool full = false;
  ReturnCode_t reserved = reserve(id, limit, full);
  if (full) {
    // Connections of peers that are gone must not hold the port at its limit.
    dropDeadConnections(true);
    reserved = reserve(id, limit, full);
    if (full)
      RTC_WARN(("connection %s: the port has its %zu connections already", id.c_str(), limit));
  }
  if (reserved != RTC_OK) return reserved;

  ReturnCode_t result = RTC_OK;
  if (normalized(options.getProperty("allow_dup_connection")) != "yes" &&
      connectedAlready(connector_profile.ports, self)) {
    RTC_WARN(("connection %s: the ports are connected already", id.c_str()));
    result = PRECONDITION_NOT_MET;
  }
  if (result != RTC_OK) {
    unreserve(id);
    return result;
  }

  result = m_role->publish(connector_profile, options);
  const CORBA::ULong nextIndex = static_cast<CORBA::ULong>(self) + 1;
  if (nextIndex < connector_profile.ports.length()) {
    // A duplicate, because the reply replaces the profile that holds the port.
    PortService_var next = RTC::PortService::_duplicate(connector_profile.ports[nextIndex]);
    ReturnCode_t downstream = RTC_ERROR;
    try {
      downstream =
          withCallTimeout(next.in(), handshakeCalls(connector_profile.ports.length(), nextIndex))
              ->notify_connect(connector_profile);
    } catch (const CORBA::Exception& e) {
      RTC_WARN(("connection %s: the next port failed: %s", id.c_str(), e._name()));
    }
    if (result == RTC_OK) result = downstream;
  }
  if (result == RTC_OK) {
    result = m_role->subscribe(
        connector_profile, connectionOptions(connector_profile.properties, m_role->direction()));
  }
  if (result != RTC_OK) m_role->release(id);
  // Kept even when a step failed, so that the disconnect that follows reaches
  // every port of the connection; not once the port is closing.
  if (!storeReserved(connector_profile)) {
    RTC_WARN(("connection %s: the port closed during the handshake", id.c_str()));
    m_role->release(id);
    ReturnCode_t ignored;
    notifyDisconnectFrom(connector_profile.ports, nextIndex, id, ignored);
    return PRECONDITION_NOT_MET;
  }
  return result;
}

ReturnCode_t PortServiceServant::disconnect(const char* connector_id) {
  const std::string id = connector_id;
  ConnectorProfile profile;
  if (!find(id, profile)) return BAD_PARAMETER;
  if (profile.ports.length() == 0) return PRECONDITION_NOT_MET;
  // This side stops first (no sample is sent or taken any more), then the
  // peers are told.
  if (m_role) m_role->release(id);
  ReturnCode_t result = RTC_ERROR;
  if (!notifyDisconnectFrom(profile.ports, 0, id, result)) {
    RTC_WARN(("disconnect: no port of connection %s answered", id.c_str()));
    result = RTC_ERROR;
  }
  // A peer that lost track of the connection stops the notification before
  // it reaches this port.
  erase(id);
  return result;
}

ReturnCode_t PortServiceServant::disconnect_all() {
  std::vector<std::string> ids;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& stored : m_connections) ids.push_back(stored.profile.connector_id.in());
  }
  ReturnCode_t result = RTC_OK;
  for (const auto& id : ids) {
    const ReturnCode_t code = disconnect(id.c_str());
    if (code != RTC_OK) result = code;
  }
  return result;
}

ReturnCode_t PortServiceServant::notify_disconnect(const char* connector_id) {
  const std::string id = connector_id;
  ConnectorProfile profile;
  if (!find(id, profile)) return BAD_PARAMETER;
  // Forgotten here before the next port hears of it, so that nothing a peer
  // sends while it tears down is taken; samples that came before stay.
  if (m_role) m_role->release(id);
  ReturnCode_t result = RTC_OK;
  const int self = indexOfSelf(profile.ports);
  if (self >= 0)
    notifyDisconnectFrom(profile.ports, static_cast<CORBA::ULong>(self) + 1, id, result);
  erase(id);
  RTC_DEBUG(("connection %s closed", id.c_str()));
  return result;
}

void PortServiceServant::dropDeadConnections(bool full) {
  std::vector<Stored> connections;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    connections = m_connections;
  }
  // A connection still in its handshake may not be listed by every peer yet.
  const auto settledBefore =
      std::chrono::steady_clock::now() - 2 * PortSettings::current().callTimeout;
  for (const auto& stored : connections) {
    const ConnectorProfile& profile = stored.profile;
    const std::string id = profile.connector_id.in();
    switch (peersState(profile)) {
      case PeersState::Connected:
        break;
      case PeersState::NoPeerPort:
        // Nothing to ask whether its sender is there: at the limit, one that
        // has carried nothing for the connection timeout is taken as gone.
        if (!full || !m_role || m_role->idleFor(id) < PortSettings::current().connectionTimeout) {
          break;
        }
        RTC_INFO(("connection %s: no peer port listed and idle; dropped to make room", id.c_str()));
        disconnect(id.c_str());
        break;
      case PeersState::PortGone:
        RTC_INFO(("connection %s: a peer port is gone; disconnecting", id.c_str()));
        disconnect(id.c_str());
        break;
      case PeersState::Forgotten:
        if (stored.since > settledBefore) break;
        // The peer dropped it while it could not tell this port (it was
        // stalled, or the link was down): forgotten here too.
        RTC_INFO(("connection %s: a peer port no longer has it; forgetting it", id.c_str()));
        if (m_role) m_role->release(id);
        erase(id);
        break;
    }
  }
}

PortServiceServant::PeersState PortServiceServant::peersState(const ConnectorProfile& profile) {
  const int self = indexOfSelf(profile.ports);
  if (self >= 0 && profile.ports.length() == 1) return PeersState::NoPeerPort;
  for (CORBA::ULong i = 0; i < profile.ports.length(); ++i) {
    if (static_cast<int>(i) == self) continue;
    PortService_var port = RTC::PortService::_duplicate(profile.ports[i]);
    if (CORBA::is_nil(port.in())) return PeersState::PortGone;
    // get_connector_profile, unlike get_connector_profiles, makes the peer
    // check nothing in turn; for an unknown id it answers an empty profile.
    ConnectorProfile_var theirs;
    bool answered = false;
    for (int attempt = 0; attempt < 2 && !answered; ++attempt) {
      try {
        theirs = withCheckTimeout(port.in())->get_connector_profile(profile.connector_id.in());
        answered = true;
      } catch (const CORBA::SystemException& e) {
        if (peerGone(e)) return PeersState::PortGone;
        // A stalled peer keeps its connections. The first call after the
        // peer's process died fails on the network connection it left; a
        // second one, on a new connection, finds out whether it is there.
        if (CORBA::TIMEOUT::_downcast(&e) != nullptr) break;
      }
    }
    if (!answered) continue;
    if (std::strcmp(theirs->connector_id.in(), profile.connector_id.in()) != 0) {
      return PeersState::Forgotten;
    }
  }
  return PeersState::Connected;
}

bool PortServiceServant::connectedAlready(const PortServiceList& ports, int self) const {
  for (CORBA::ULong i = 0; i < ports.length(); ++i) {
    if (static_cast<int>(i) == self) continue;
    PortService_var other = RTC::PortService::_duplicate(ports[i]);
    ConnectorProfileList_var theirs;
    try {
      theirs = withCallTimeout(other.in())->get_connector_profiles();
    } catch (const CORBA::Exception&) {
      continue;  // an unreachable peer fails the handshake further on
    }
    for (CORBA::ULong c = 0; c < theirs->length(); ++c) {
      if (indexOfSelf(theirs[c].ports) >= 0) return true;
    }
  }
  return false;
}

bool PortServiceServant::find(const std::string& id, ConnectorProfile& profile) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& stored : m_connections) {
    if (id == stored.profile.connector_id.in()) {
      profile = stored.profile;
      return true;
    }
  }
  return false;
}

ReturnCode_t PortServiceServant::reserve(const std::string& id, std::size_t limit, bool& full) {
  std::lock_guard<std::mutex> lock(m_mutex);
  full = false;
  if (m_closing) {
    RTC_WARN(("connection %s: the port is closing", id.c_str()));
    return PRECONDITION_NOT_MET;
  }
  if (m_pending.count(id) != 0) {
    RTC_WARN(("connection %s: its handshake is under way already", id.c_str()));
    return PRECONDITION_NOT_MET;
  }
  bool stored = false;
  for (const auto& entry : m_connections) stored = stored || id == entry.profile.connector_id.in();
  if (!stored && m_connections.size() + m_pending.size() >= limit) {
    full = true;
    return PRECONDITION_NOT_MET;
  }
  m_pending.insert(id);
  return RTC_OK;
}

void PortServiceServant::unreserve(const std::string& id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pending.erase(id);
}

bool PortServiceServant::storeReserved(const ConnectorProfile& profile) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pending.erase(profile.connector_id.in());
  if (m_closing) return false;
  for (auto& stored : m_connections) {
    if (std::strcmp(stored.profile.connector_id.in(), profile.connector_id.in()) == 0) {
      stored.profile = profile;
      return true;
    }
  }
  m_connections.push_back(Stored{profile, std::chrono::steady_clock::now()});
  return true;
}

void PortServiceServant::erase(const std::string& id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
    if (id == it->profile.connector_id.in()) {
      m_connections.erase(it);
      return;
    }
  }
}

int PortServiceServant::indexOfSelf(const PortServiceList& ports) const {
  PortService_var self;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    self = RTC::PortService::_duplicate(m_reference.in());
  }
  if (CORBA::is_nil(self.in())) return -1;
  for (CORBA::ULong i = 0; i < ports.length(); ++i) {
    if (!CORBA::is_nil(ports[i]) && self->_is_equivalent(ports[i])) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace detail
}  // namespace RTC
