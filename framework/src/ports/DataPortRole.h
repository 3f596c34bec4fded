// What makes a port an InPort or an OutPort during the connection handshake.
//
// The port service runs the handshake and keeps the connector profiles; the
// role supplies the port properties and builds or tears down the transport of
// one connection. Called from ORB threads, never with the port service's lock
// held; implementations are thread-safe.
#ifndef FRAMEWORK_PORTS_DATAPORTROLE_H
#define FRAMEWORK_PORTS_DATAPORTROLE_H

#include <coil/Properties.h>
#include <rtm/idl/RTCSkel.h>

#include <chrono>
#include <string>

namespace RTC {
namespace detail {

class DataPortRole {
 public:
  virtual ~DataPortRole() = default;

  /// "inport" or "outport": selects the "dataport.<direction>.*" connector keys.
  virtual const char* direction() const = 0;
  /// The option that limits the number of connections ("fan_in", "fan_out").
  virtual const char* connectionLimitKey() const = 0;
  /// Names the log records after the port's profile name ("Comp0.in").
  virtual void setLogName(const std::string& name) = 0;
  /// The PortProfile properties ("port.port_type", "dataport.data_type", ...).
  virtual const coil::Properties& portProperties() const = 0;

  /// Adds what the peers need to `profile.properties` (an InPort publishes
  /// its InPortCdr object). `options` come from connectionOptions().
  virtual ReturnCode_t publish(ConnectorProfile& profile, const coil::Properties& options) = 0;
  /// Takes what the peers published and completes the connection.
  virtual ReturnCode_t subscribe(const ConnectorProfile& profile,
                                 const coil::Properties& options) = 0;
  /// Tears down the transport of `connectorId`; unknown ids are ignored.
  virtual void release(const std::string& connectorId) = 0;
  /// How long `connectorId` has carried nothing that shows its far side is
  /// there: an InPort counts from the last sample that arrived (or the
  /// connection's start); an OutPort answers zero, as its writes find out.
  virtual std::chrono::steady_clock::duration idleFor(const std::string& connectorId) const = 0;
};

}  // namespace detail
}  // namespace RTC

#endif
