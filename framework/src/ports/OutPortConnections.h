// The sending side of an OutPort: the peer InPortCdr object of every
// connection, and the push of one sample to all of them.
//
// Thread-safe: the handshake runs on ORB threads, send() on the component's
// thread; concurrent sends are serialised.
#ifndef FRAMEWORK_PORTS_OUTPORTCONNECTIONS_H
#define FRAMEWORK_PORTS_OUTPORTCONNECTIONS_H

#include <rtm/SystemLogger.h>
#include <rtm/idl/DataPortSkel.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orb/PassThroughCharCodeSet.h"
#include "ports/DataPortRole.h"
#include "ports/SampleSink.h"
#include "util/RepeatedWarnings.h"

namespace RTC {
namespace detail {

class OutPortConnections : public DataPortRole {
 public:
  /// Marshals one sample into the stream it is given.
  using Encoder = std::function<void(cdrStream&)>;

  OutPortConnections(const std::string& portName, const std::string& dataType);

  const char* direction() const override { return "outport"; }
  const char* connectionLimitKey() const override { return "fan_out"; }
  const coil::Properties& portProperties() const override { return m_portProperties; }
  void setLogName(const std::string& name) override;

  /// BAD_PARAMETER unless the dataflow type is push or pull. For pull,
  /// creates the connection with its OutPortCdr object and publishes it as
  /// dataport.corba_cdr.outport_ior and outport_ref.
  ReturnCode_t publish(ConnectorProfile& profile, const coil::Properties& options) override;
  /// Checks byte order (UNSUPPORTED); for push also interface type
  /// (BAD_PARAMETER) and subscription type (RTC_ERROR unless flush, new or
  /// periodic, or when its publisher options are bad), then takes the peer's
  /// InPortCdr from dataport.corba_cdr.inport_ior, else inport_ref
  /// (BAD_PARAMETER when neither works).
  ReturnCode_t subscribe(const ConnectorProfile& profile, const coil::Properties& options) override;
  void release(const std::string& connectorId) override;
  std::chrono::steady_clock::duration idleFor(const std::string&) const override { return {}; }

  /// Puts one sample to every connection of subscription type flush, in
  /// connection order, and hands it to the publisher or pull buffer of every
  /// other connection (true when it took it). The sample is
  /// marshalled once per byte order in use. Connections whose receiver is
  /// gone are appended to `lost`: its object does not exist, its address
  /// refuses connections, or it has left every call unanswered for the
  /// connection timeout, counted from the start of the first of them.
  /// Any other failure (a refusal, a message limit, a late answer) fails this
  /// sample alone. True only when there is a connection and every one
  /// answered PORT_OK. Blocks for at most the put timeout per connection,
  /// plus the receiver's blocking-write timeout plus 1 ms per 16 KiB of
  /// sample.
  bool send(const Encoder& encode, std::vector<std::string>& lost);

 private:
  struct Consumer {
    std::string id;
    OpenRTM::InPortCdr_var inport;
    bool littleEndian = true;
    /// How long the receiver may hold a put under its full policy.
    std::chrono::milliseconds receiverWait{0};
    /// When the first put that the receiver has not answered since its last
    /// answer began; unset while it answers. Time without samples is not
    /// silence. Guarded by m_sendMutex.
    std::chrono::steady_clock::time_point unansweredSince;
    bool unanswered = false;
    /// Takes the samples when the connection does not put in send().
    std::shared_ptr<SampleSink> sink;
  };

  /// Marshals with `encode` into the stream kept for this byte order; the
  /// stream grows as it needs. REQUIRES: m_sendMutex held.
  const cdrMemoryStream& encoded(const Encoder& encode, bool littleEndian);
  /// Drops a kept stream that this write did not use (`used` is indexed like
  /// m_buffers) or that holds many times less than it has held.
  /// REQUIRES: m_sendMutex held.
  void trimBuffers(const cdrMemoryStream* const (&used)[2]);
  std::vector<std::shared_ptr<Consumer>> consumers() const;
  /// Stores `consumer`, replacing the one of the same id.
  void replace(const std::shared_ptr<Consumer>& consumer);
  ReturnCode_t publishPull(ConnectorProfile& profile, const coil::Properties& options);

  /// A marshalling buffer kept between writes: freshly allocated memory costs
  /// more to fill than warm memory, and marshalling straight into it saves a
  /// sizing pass. Strings go into it in one block. Indexed by byte order
  /// (1: little endian).
  struct EncodeBuffer {
    std::unique_ptr<PassThroughCharCodeSet> codeSet;  // the stream's; outlives it
    std::unique_ptr<cdrMemoryStream> stream;
    std::size_t capacity = 0;  // the most octets the stream has held
  };

  coil::Properties m_portProperties;
  RepeatedWarnings m_warnings;
  std::string m_logName;  // guarded by m_mutex
  std::mutex m_sendMutex;
  EncodeBuffer m_buffers[2];  // guarded by m_sendMutex
  mutable std::mutex m_mutex;
  std::vector<std::shared_ptr<Consumer>> m_consumers;
  Logger rtclog;
};

}  // namespace detail
}  // namespace RTC

#endif
