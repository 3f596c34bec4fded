/*
 * Supplies the sender-side defaults for buffer options and copies marshalled octets into a
 * SampleBuffer.
 */
#include "ports/SampleSink.h"

#include <cstring>

#include "ports/ConnectorProperties.h"

namespace RTC {
namespace detail {

namespace {

BufferOptions senderBuffer() {
  BufferOptions local;
  local.length = 8;
  return local;
}

}  // namespace

bool parseSenderBuffer(const coil::Properties& options, BufferOptions& buffer, std::string& error) {
  if (!parseBufferOptions(options, senderBuffer(), BufferBounds::Free, buffer, error)) {
    return false;
  }
  // The key is read again because BufferOptions itself defaults to Refuse; only a policy given
  // explicitly replaces overwriting.
  if (normalized(options.getProperty("buffer.write.full_policy")).empty()) {
    buffer.fullPolicy = FullPolicy::Overwrite;
  }
  return true;
}

bool storeCopy(SampleBuffer& buffer, const CORBA::Octet* octets, std::size_t size) {
  CdrSample sample;
  sample.size = size;
  // An empty sample is stored without octets, and its source pointer is not read.
  if (size > 0) {
    sample.octets.reset(OpenRTM::CdrData::allocbuf(static_cast<CORBA::ULong>(size)));
    std::memcpy(sample.octets.get(), octets, size);
  }
  const SampleBuffer::WriteResult stored = buffer.write(std::move(sample));
  return stored == SampleBuffer::WriteResult::Stored ||
         stored == SampleBuffer::WriteResult::StoredOverwriting;
}

}  // namespace detail
}  // namespace RTC
