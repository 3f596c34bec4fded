// The receiving side of an InPort: one InPortCdr object and one SampleBuffer
// per connection, read in arrival order. Together the buffers hold at most
// 512 MiB; a connection's options may lower its own bounds, not raise them.
//
// Thread-safe: the handshake and put() run on ORB threads, hasUnread(),
// takeOldest() and done() on the component's thread, which also gives the
// memory of large samples back once they stop (ReceiveMemory). A disconnected connection's unread
// samples stay readable until taken.
#ifndef FRAMEWORK_PORTS_INPORTCONNECTIONS_H
#define FRAMEWORK_PORTS_INPORTCONNECTIONS_H

#include <rtm/SystemLogger.h>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ports/DataPortRole.h"
#include "ports/InPortCdrServant.h"
#include "ports/PullConsumer.h"
#include "ports/ReceiveMemory.h"
#include "ports/SampleBuffer.h"

namespace RTC {
namespace detail {

class InPortConnections : public DataPortRole {
 public:
  /// `bufferLength`: the FIFO length of a connection without buffer.length;
  /// `roundTrip` checks every sample that arrives.
  InPortConnections(const std::string& portName, const std::string& dataType,
                    std::size_t bufferLength, InPortBase::RoundTrip roundTrip);
  ~InPortConnections() override;

  const char* direction() const override { return "inport"; }
  const char* connectionLimitKey() const override { return "fan_in"; }
  const coil::Properties& portProperties() const override { return m_portProperties; }
  void setLogName(const std::string& name) override;

  /// Checks dataflow and interface type and the buffer options
  /// (BAD_PARAMETER), then creates the connection's InPortCdr object and, for
  /// push, publishes it as dataport.corba_cdr.inport_ior and inport_ref.
  ReturnCode_t publish(ConnectorProfile& profile, const coil::Properties& options) override;
  /// Applies the negotiated byte order (UNSUPPORTED when invalid); for pull
  /// takes the sender's OutPortCdr from dataport.corba_cdr.outport_ior, else
  /// outport_ref (BAD_PARAMETER when neither works).
  ReturnCode_t subscribe(const ConnectorProfile& profile, const coil::Properties& options) override;
  /// Deactivates the connection's InPortCdr object; its unread samples stay.
  void release(const std::string& connectorId) override;
  /// Since the last put on the connection's InPortCdr object; zero for an
  /// unknown id.
  std::chrono::steady_clock::duration idleFor(const std::string& connectorId) const override;

  /// With nothing unread, first gets one sample from each pull connection.
  bool hasUnread();
  /// Moves the sample that arrived first into `sample`; false when none waits.
  bool takeOldest(CdrSample& sample);
  /// Takes back a sample from takeOldest() once it has been read.
  void done(CdrSample&& sample) { m_memory.done(std::move(sample)); }

 private:
  struct Connection {
    PortableServer::Servant_var<InPortCdrServant> servant;
    PortableServer::ObjectId_var objectId;
    std::shared_ptr<SampleBuffer> buffer;
    /// Pull only: gets the samples; the object is then not published.
    std::shared_ptr<PullConsumer> puller;
  };

  /// REQUIRES: m_mutex held.
  bool anyUnread() const;

  void deactivate(Connection& connection);
  /// REQUIRES: m_mutex held.
  void dropDrainedBuffers();

  const std::size_t m_bufferLength;
  const std::shared_ptr<PortBytes> m_bytes;  // what every buffer holds together
  const InPortBase::RoundTrip m_roundTrip;
  const std::shared_ptr<RepeatedWarnings> m_warnings;
  coil::Properties m_portProperties;
  mutable std::mutex m_mutex;
  std::map<std::string, Connection> m_connections;
  /// Buffers in the order their connections were made, including those of
  /// closed connections that still hold unread samples.
  std::vector<std::shared_ptr<SampleBuffer>> m_buffers;
  ReceiveMemory m_memory;
  Logger rtclog;
};

}  // namespace detail
}  // namespace RTC

#endif
