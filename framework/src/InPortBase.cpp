/*
 * Serves a port's reads from the InPortConnections object it shares with its servant: readNext
 * takes out the oldest sample and lets the caller's function unmarshal it from a stream.
 */
#include <rtm/InPortBase.h>

#include "InPortConnections.h"
#include "PortBaseImpl.h"

namespace RTC {

namespace {

const int kDefaultBufferLength = 64;

}  // namespace

InPortBase::InPortBase(const char* name, const std::string& dataType, int bufferLength)
    : PortBase(name) {
  // Must precede the cast to size_t, which would turn -1 into a huge length.
  if (bufferLength < 1) {
    RTC_WARN(("buffer length %d is not positive; using %d", bufferLength, kDefaultBufferLength));
    bufferLength = kDefaultBufferLength;
  }
  m_connections = std::make_shared<detail::InPortConnections>(
      name, dataType, static_cast<std::size_t>(bufferLength));
  impl().servant->setRole(m_connections);
}

InPortBase::~InPortBase() = default;

bool InPortBase::hasUnread() const { return m_connections->hasUnread(); }

bool InPortBase::readNext(const std::function<void(cdrStream&)>& decode) {
  detail::CdrSample sample;
  // The sample leaves the buffer before decoding, so one that fails is not retried.
  if (!m_connections->takeOldest(sample)) return false;
  // A read-only stream over the received octets: unmarshalled in place.
  static CORBA::Octet noOctets[8];
  // An empty sample has null octets; the static array gives the stream a valid address.
  cdrMemoryStream stream(sample.octets ? sample.octets.get() : noOctets, sample.size);
  stream.setByteSwapFlag(sample.littleEndian);
  try {
    decode(stream);
  } catch (const CORBA::Exception& e) {
    RTC_ERROR(("a malformed sample of %zu octets was dropped: %s", sample.size, e._name()));
    return false;
  }
  return true;
}

}  // namespace RTC
