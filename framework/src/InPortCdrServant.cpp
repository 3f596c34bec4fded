#include "InPortCdrServant.h"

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
    sample.octets.reset(received.get_buffer(true));
  } else {
    sample.octets.reset(OpenRTM::CdrData::allocbuf(static_cast<CORBA::ULong>(sample.size)));
    std::memcpy(sample.octets.get(), data.get_buffer(), sample.size);
  }
  return sample;
}

}  // namespace

InPortCdrServant::InPortCdrServant(std::shared_ptr<SampleBuffer> buffer,
                                   const std::string& portName, const std::string& connectorId,
                                   bool littleEndian)
    : m_buffer(std::move(buffer)),
      m_connectorId(connectorId),
      m_littleEndian(littleEndian),
      rtclog(portName.c_str()) {}

OpenRTM::PortStatus InPortCdrServant::put(const OpenRTM::CdrData& data) {
  CdrSample sample = takeOctets(data);
  sample.littleEndian = m_littleEndian;
  const std::size_t size = sample.size;
  switch (m_buffer->write(std::move(sample))) {
    case SampleBuffer::WriteResult::Stored:
      return OpenRTM::PORT_OK;
    case SampleBuffer::WriteResult::StoredOverwriting:
      RTC_WARN(("connection %s: buffer full, the oldest unread sample was overwritten",
                m_connectorId.c_str()));
      return OpenRTM::PORT_OK;
    case SampleBuffer::WriteResult::Full:
      RTC_WARN(("connection %s: buffer full (%zu samples), a sample of %zu octets was refused",
                m_connectorId.c_str(), m_buffer->options().length, size));
      return OpenRTM::BUFFER_FULL;
    case SampleBuffer::WriteResult::TimedOut:
      RTC_WARN(("connection %s: buffer full, a sample of %zu octets was refused after waiting",
                m_connectorId.c_str(), size));
      return OpenRTM::BUFFER_TIMEOUT;
    case SampleBuffer::WriteResult::Closed:
      break;
  }
  RTC_WARN(("connection %s: a sample arrived after disconnect", m_connectorId.c_str()));
  return OpenRTM::PORT_ERROR;
}

}  // namespace detail
}  // namespace RTC
