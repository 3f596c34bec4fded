/*
 * Manages the connections of one in port and serves its reader from all of them in order of
 * arrival. publish() creates a buffer and a servant under the connector id, subscribe() completes
 * that entry, and release() removes it. Buffers are also listed apart from the connections, so
 * samples left unread at disconnect can still be taken. m_mutex guards both containers and is not
 * held while samples are fetched from remote senders.
 */
#include "ports/InPortConnections.h"

#include <algorithm>
#include <limits>

#include "orb/OrbRuntime.h"
#include "ports/ConnectorProperties.h"
#include "ports/PublishedObject.h"

namespace RTC {
namespace detail {

// A single PortBytes, made with the default maxBytes of BufferOptions, is shared by the buffers of
// all connections, whereas the buffer length applies to each connection.
InPortConnections::InPortConnections(const std::string& portName, const std::string& dataType,
                                     std::size_t bufferLength, InPortBase::RoundTrip roundTrip)
    : m_bufferLength(bufferLength),
      m_bytes(std::make_shared<PortBytes>(BufferOptions().maxBytes)),
      m_roundTrip(roundTrip),
      m_warnings(std::make_shared<RepeatedWarnings>(portName)),
      rtclog(portName.c_str()) {
  m_portProperties.setProperty("port.port_type", "DataInPort");
  m_portProperties.setProperty("dataport.data_type", dataType);
  m_portProperties.setProperty("dataport.subscription_type", "Any");
  m_portProperties.setProperty("dataport.dataflow_type", "push,pull");
  m_portProperties.setProperty("dataport.interface_type", "corba_cdr");
}

InPortConnections::~InPortConnections() {
  // The ORB can still hold servants when this object goes away, so each buffer is closed and each
  // object deactivated first.
  for (auto& entry : m_connections) deactivate(entry.second);
}

void InPortConnections::setLogName(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_warnings->setLogName(name);
  rtclog.setName(name.c_str());
}

ReturnCode_t InPortConnections::publish(ConnectorProfile& profile,
                                        const coil::Properties& options) {
  const std::string id = profile.connector_id.in();
  // The value is normalized, so "Push" is accepted.
  const std::string dataflow = normalized(options.getProperty("dataflow_type"));
  if (dataflow != "push" && dataflow != "pull") {
    RTC_ERROR(("connection %s: dataflow type \"%s\" is not supported (push, pull)", id.c_str(),
               dataflow.c_str()));
    return BAD_PARAMETER;
  }
  const std::string interfaceType = normalized(options.getProperty("interface_type"));
  if (interfaceType != "corba_cdr") {
    RTC_ERROR(("connection %s: interface type \"%s\" is not supported (corba_cdr only)", id.c_str(),
               interfaceType.c_str()));
    return BAD_PARAMETER;
  }
  BufferOptions bufferOptions;
  std::string error;
  BufferOptions local;
  // The port's own limits act as a ceiling here: with LowerOnly, a peer can ask for a smaller
  // buffer but not for a larger one.
  local.length = m_bufferLength;
  local.maxBytes = m_bytes->maxBytes();
  if (!parseBufferOptions(options, local, BufferBounds::LowerOnly, bufferOptions, error)) {
    RTC_ERROR(("connection %s: %s", id.c_str(), error.c_str()));
    return BAD_PARAMETER;
  }
  // Validated again in subscribe(); a sender may write before that runs.
  bool littleEndian = true;
  parseByteOrder(options, littleEndian);

  Connection connection;
  connection.buffer = std::make_shared<SampleBuffer>(bufferOptions, m_bytes);
  connection.servant =
      new InPortCdrServant(connection.buffer, m_roundTrip, m_warnings, id, littleEndian);
  std::string ior;
  CORBA::Object_var object;
  bool active = false;
  try {
    PortableServer::POA_ptr poa = OrbRuntime::instance().poa();
    connection.objectId = poa->activate_object(connection.servant.in());
    // Records that an object id exists to undo. If a later call in this block throws, the object
    // is deactivated again; if activation itself threw, there is nothing to undo. The connection
    // is not in the map yet, so a failure leaves no entry behind.
    active = true;
    object = poa->id_to_reference(connection.objectId.in());
    CORBA::String_var text = OrbRuntime::instance().orb()->object_to_string(object.in());
    ior = text.in();
  } catch (const CORBA::Exception& e) {
    RTC_ERROR(("connection %s: cannot activate the InPortCdr object: %s", id.c_str(), e._name()));
    if (active) deactivate(connection);
    return RTC_ERROR;
  }
  // A pull connection's object is not published: its servant only stores
  // what the connection gets.
  if (dataflow == "push") {
    // The same object is published twice, as text and as a reference, under two different names.
    appendString(profile.properties, "dataport.corba_cdr.inport_ior", ior);
    appendObject(profile.properties, "dataport.corba_cdr.inport_ref", object.in());
  }

  std::lock_guard<std::mutex> lock(m_mutex);
  auto previous = m_connections.find(id);
  // Publishing an id again replaces its connection. The old buffer is closed but stays in
  // m_buffers, so its unread samples are not lost.
  if (previous != m_connections.end()) {
    deactivate(previous->second);
    m_connections.erase(previous);
  }
  // This must come before the move on the next line, which leaves connection.buffer null.
  m_buffers.push_back(connection.buffer);
  m_connections.emplace(id, std::move(connection));
  RTC_DEBUG(("connection %s: buffer of %zu samples, %zu octets", id.c_str(), bufferOptions.length,
             bufferOptions.maxBytes));
  return RTC_OK;
}

ReturnCode_t InPortConnections::subscribe(const ConnectorProfile& profile,
                                          const coil::Properties& options) {
  const std::string id = profile.connector_id.in();
  bool littleEndian = true;
  // The byte order and the sender's object are both checked before the entry is touched, so a
  // refused subscribe() leaves it as publish() made it.
  if (!parseByteOrder(options, littleEndian)) {
    RTC_ERROR(("connection %s: byte order \"%s\" is neither little nor big", id.c_str(),
               options.getProperty("serializer.cdr.endian").c_str()));
    return UNSUPPORTED;
  }
  OpenRTM::OutPortCdr_var outport;
  const bool pull = normalized(options.getProperty("dataflow_type")) == "pull";
  if (pull) {
    outport = publishedObject<OpenRTM::OutPortCdr>(
        profile.properties, "dataport.corba_cdr.outport_ior", "dataport.corba_cdr.outport_ref");
    if (CORBA::is_nil(outport.in())) {
      RTC_ERROR(("connection %s: the sender published no usable OutPortCdr object", id.c_str()));
      return BAD_PARAMETER;
    }
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_connections.find(id);
  // Happens when publish() did not run for this id, or when the connection was released in the
  // meantime.
  if (found == m_connections.end()) return RTC_ERROR;
  found->second.servant->setLittleEndian(littleEndian);
  if (pull) {
    // Setting the puller is what makes hasUnread() fetch for this connection; push connections
    // leave it null.
    found->second.puller =
        std::make_shared<PullConsumer>(id, outport.in(), found->second.servant, m_warnings);
  }
  return RTC_OK;
}

// The entry is moved out under the lock and shut down after the lock is let go, so readers need
// not wait for the POA. A second release() of the same id finds nothing and returns. The lock is
// then taken again to drop the buffer if it is already empty; otherwise takeOldest() drops it once
// it has been read.
void InPortConnections::release(const std::string& connectorId) {
  Connection connection;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_connections.find(connectorId);
    if (found == m_connections.end()) return;
    connection = std::move(found->second);
    m_connections.erase(found);
  }
  deactivate(connection);
  std::lock_guard<std::mutex> lock(m_mutex);
  dropDrainedBuffers();
}

std::chrono::steady_clock::duration InPortConnections::idleFor(
    const std::string& connectorId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_connections.find(connectorId);
  // An unknown id gives a duration of zero, the same as a connection that was active just now.
  if (found == m_connections.end()) return {};
  return std::chrono::steady_clock::now() - found->second.servant->lastPut();
}

// The caller must hold m_mutex. Both conditions are needed: an open buffer that is empty can still
// receive samples, and a closed one that is not empty still has samples to read.
void InPortConnections::dropDrainedBuffers() {
  m_buffers.erase(std::remove_if(m_buffers.begin(), m_buffers.end(),
                                 [](const std::shared_ptr<SampleBuffer>& buffer) {
                                   return buffer->closed() && buffer->empty();
                                 }),
                  m_buffers.end());
}

void InPortConnections::deactivate(Connection& connection) {
  // Closing comes first, so a put that arrives before the object is deactivated finds the buffer
  // closed and stores nothing.
  connection.buffer->close();
  try {
    OrbRuntime::instance().poa()->deactivate_object(connection.objectId.in());
  } catch (const CORBA::Exception& e) {
    RTC_DEBUG(("InPortCdr object already gone: %s", e._name()));
  }
}

// Takes no lock itself; the caller must hold m_mutex.
bool InPortConnections::anyUnread() const {
  for (const auto& buffer : m_buffers) {
    if (!buffer->empty()) return true;
  }
  return false;
}

// More than a query: when no buffer holds a sample, it asks the pull connections for new ones, so
// it can take as long as those remote calls do.
bool InPortConnections::hasUnread() {
  m_memory.trimWhenIdle();
  // The copied shared pointers keep the pullers alive if release() removes their connections
  // during the fetches.
  std::vector<std::shared_ptr<PullConsumer>> pullers;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (anyUnread()) return true;
    for (const auto& entry : m_connections) {
      if (entry.second.puller) pullers.push_back(entry.second.puller);
    }
  }
  // Remote calls: not under the lock.
  bool fetched = false;
  // fetch() stands on the left of || so that each puller is asked; the other way round, the first
  // success would skip the rest.
  for (const auto& puller : pullers) fetched = puller->fetch() || fetched;
  return fetched;
}

bool InPortConnections::takeOldest(CdrSample& sample) {
  // Called before the lock is taken, because hasUnread() locks m_mutex itself and may make remote
  // calls.
  if (!hasUnread()) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  dropDrainedBuffers();
  std::shared_ptr<SampleBuffer> first;
  std::uint64_t firstSequence = std::numeric_limits<std::uint64_t>::max();
  for (const auto& buffer : m_buffers) {
    std::uint64_t sequence = 0;
    // Compares only the head of each buffer: with heads 7, 3 and 9, the buffer holding 3 is
    // chosen.
    if (buffer->oldest(sequence) && sequence < firstSequence) {
      firstSequence = sequence;
      first = buffer;
    }
  }
  // `first` is null when another reader took the last sample after hasUnread() returned; the
  // result is then false.
  return first && first->take(sample);
}

}  // namespace detail
}  // namespace RTC
