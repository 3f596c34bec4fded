/*
 * Receives the samples of one connection and answers the sender with a status. put() notes the
 * time, takes over or copies the octets, checks that they decode, and only then writes them to the
 * shared buffer. Its return value follows from the buffer's write result, and each outcome other
 * than a plain store also produces a warning.
 */
#include "ports/InPortCdrServant.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace RTC {
namespace detail {

namespace {

// Takes the octets without copying when the sequence owns them: that is the
// case for a put that came over the wire (the ORB unmarshalled it into its own
// heap copy). Our in-process OutPorts pass sequences that do not own their
// buffer, which are copied.
CdrSample takeOctets(const OpenRTM::CdrData& data) {
  CdrSample sample;
  sample.size = data.length();
  if (sample.size == 0) return sample;
  OpenRTM::CdrData& received = const_cast<OpenRTM::CdrData&>(data);
  if (received.release()) {
    // get_buffer(true) hands ownership to the caller and leaves the sequence empty, so the size
    // had to be read before this. The sequence no longer frees the octets; the sample does.
    sample.octets.reset(received.get_buffer(true));
  } else {
    // The copy comes from allocbuf() because CdrBufferFree releases it with freebuf().
    sample.octets.reset(OpenRTM::CdrData::allocbuf(static_cast<CORBA::ULong>(sample.size)));
    std::memcpy(sample.octets.get(), data.get_buffer(), sample.size);
  }
  return sample;
}

}  // namespace

InPortCdrServant::InPortCdrServant(std::shared_ptr<SampleBuffer> buffer,
                                   InPortBase::RoundTrip roundTrip,
                                   std::shared_ptr<RepeatedWarnings> warnings,
                                   const std::string& connectorId, bool littleEndian)
    : m_buffer(std::move(buffer)),
      m_roundTrip(roundTrip),
      m_warnings(std::move(warnings)),
      m_connectorId(connectorId),
      m_littleEndian(littleEndian),
      m_lastPut(std::chrono::steady_clock::now().time_since_epoch().count()) {}

// Text beyond 511 characters is cut off. `kind` goes to the shared warnings apart from the text,
// which carries the connection id.
void InPortCdrServant::warn(const char* kind, const char* format, ...) {
  char text[512];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_warnings->warn(kind, "connection " + m_connectorId + ": " + text);
}

OpenRTM::PortStatus InPortCdrServant::put(const OpenRTM::CdrData& data) {
  // Set before any check, so a sample that is malformed or refused still shows that the sender is
  // there.
  m_lastPut = std::chrono::steady_clock::now().time_since_epoch().count();
  CdrSample sample = takeOctets(data);
  sample.littleEndian = m_littleEndian;
  // Kept aside because the sample is moved into write(), and the warnings below still need its
  // size.
  const std::size_t size = sample.size;
  const std::string fault = sampleFault(sample, m_roundTrip);
  // This start value is what the malformed and closed cases return, as neither assigns a status.
  OpenRTM::PortStatus status = OpenRTM::PORT_ERROR;
  if (!fault.empty()) {
    warn("malformed", "a malformed sample of %zu octets was refused: %s", size, fault.c_str());
  } else {
    switch (m_buffer->write(std::move(sample))) {
      case SampleBuffer::WriteResult::Stored:
        status = OpenRTM::PORT_OK;
        break;
      case SampleBuffer::WriteResult::StoredOverwriting:
        warn("overwritten", "buffer full, the oldest unread sample was overwritten");
        status = OpenRTM::PORT_OK;
        break;
      case SampleBuffer::WriteResult::Full:
        warn("full", "buffer full (%zu samples, %zu octets), a sample of %zu octets was refused",
             m_buffer->options().length, m_buffer->options().maxBytes, size);
        status = OpenRTM::BUFFER_FULL;
        break;
      case SampleBuffer::WriteResult::TimedOut:
        warn("timeout", "buffer full, a sample of %zu octets was refused after waiting", size);
        status = OpenRTM::BUFFER_TIMEOUT;
        break;
      case SampleBuffer::WriteResult::Closed:
        warn("closed", "a sample arrived after disconnect");
        break;
    }
  }
  return status;
}

}  // namespace detail
}  // namespace RTC
