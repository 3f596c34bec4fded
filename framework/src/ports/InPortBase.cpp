/*
 * Connects a port to the object that holds its connections, and reads samples from it one at a
 * time. The constructor installs that object as the role of the port's servant; readNext() then
 * takes the oldest sample, lets the caller's function decode it and passes it on to done().
 */
#include <rtm/InPortBase.h>

#include "ports/InPortConnections.h"
#include "ports/PortBaseImpl.h"

namespace RTC {

namespace {

const int kDefaultBufferLength = 64;

}  // namespace

InPortBase::InPortBase(const char* name, const std::string& dataType, int bufferLength,
                       RoundTrip roundTrip)
    : PortBase(name) {
  // This test must come before the cast to size_t below, which would turn -1 into a huge length.
  if (bufferLength < 1) {
    RTC_WARN(("buffer length %d is not positive; using %d", bufferLength, kDefaultBufferLength));
    bufferLength = kDefaultBufferLength;
  }
  m_connections = std::make_shared<detail::InPortConnections>(
      name, dataType, static_cast<std::size_t>(bufferLength), roundTrip);
  impl().servant->setRole(m_connections);
}

InPortBase::~InPortBase() = default;

bool InPortBase::hasUnread() const { return m_connections->hasUnread(); }

bool InPortBase::readNext(const std::function<void(cdrStream&)>& decode) {
  detail::CdrSample sample;
  if (!m_connections->takeOldest(sample)) return false;
  bool read = true;
  try {
    detail::readSample(sample, decode);
  } catch (const CORBA::Exception& e) {
    // Checked on arrival, so only a decoder that differs from the check's.
    RTC_ERROR(("a sample of %zu octets could not be read: %s", sample.size, e._name()));
    read = false;
  }
  // Reached after a CORBA exception too: the sample has already left its buffer, so the next call
  // goes on to the following one.
  m_connections->done(std::move(sample));
  return read;
}

}  // namespace RTC
