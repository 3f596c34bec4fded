// RTC::InPortBase: the part of an InPort that does not depend on its data
// type: the connections, their InPortCdr objects and their receive buffers.
//
// Samples are buffered per connection, in a FIFO of the constructor's length
// (the connector property dataport.buffer.length may shorten it per
// connection); what a full FIFO does is chosen by
// dataport.buffer.write.full_policy. All FIFOs of the port hold 512 MiB at
// most together, and dataport.buffer.max_bytes may bound one connection's
// further. A sample that does not decode as the port's type, or
// whose strings hold a NUL, is refused when it arrives (the sender's put gets
// PORT_ERROR). Thread-safe: ORB threads store samples while the component's
// thread reads them.
#ifndef RTM_INPORTBASE_H
#define RTM_INPORTBASE_H

#include <rtm/PortBase.h>

#include <functional>
#include <memory>
#include <string>

namespace RTC {

namespace detail {
class InPortConnections;
}

class InPortBase : public PortBase {
 public:
  ~InPortBase() override;

 public:
  /// Decodes one value of the port's type from `received` and marshals it
  /// into `again`; throws a CORBA exception when it does not decode.
  using RoundTrip = void (*)(cdrStream& received, cdrStream& again);

 protected:
  /// `dataType` is the repository id of the samples; `bufferLength` the
  /// default FIFO length of a connection (a value below 1 becomes 64);
  /// `roundTrip` checks each sample as it arrives.
  InPortBase(const char* name, const std::string& dataType, int bufferLength, RoundTrip roundTrip);

  /// True while a sample waits unread. Never blocks.
  bool hasUnread() const;
  /// Takes the sample that arrived first and hands `decode` a stream over
  /// its octets. False when none waits. Never blocks.
  bool readNext(const std::function<void(cdrStream&)>& decode);

 private:
  std::shared_ptr<detail::InPortConnections> m_connections;
};

}  // namespace RTC

#endif
