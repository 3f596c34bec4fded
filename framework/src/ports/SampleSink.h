// Where an OutPort connection that does not push in write() takes its
// samples: a publisher that pushes from a thread of its own, or the buffer
// that a pulling InPort gets them from.
#ifndef FRAMEWORK_PORTS_SAMPLESINK_H
#define FRAMEWORK_PORTS_SAMPLESINK_H

#include <coil/Properties.h>

#include <cstddef>
#include <string>

#include "ports/CdrSample.h"
#include "ports/SampleBuffer.h"

namespace RTC {
namespace detail {

class SampleSink {
 public:
  virtual ~SampleSink() = default;
  /// Takes a copy of one marshalled sample. False when it was refused (a
  /// full buffer) or when the receiver refused the last push.
  virtual bool offer(const CORBA::Octet* octets, std::size_t size) = 0;
  /// True once the receiver is known to be gone.
  virtual bool gone() const = 0;
};

/// The buffer an OutPort keeps for a connection of this kind:
/// "buffer.length" (default 8) and the other buffer options of
/// parseBufferOptions(), overwriting the oldest sample when full unless
/// "buffer.write.full_policy" says otherwise. False with `error` set.
bool parseSenderBuffer(const coil::Properties& options, BufferOptions& buffer, std::string& error);

/// Writes a copy of `size` octets into `buffer`; false when it was not
/// stored.
bool storeCopy(SampleBuffer& buffer, const CORBA::Octet* octets, std::size_t size);

}  // namespace detail
}  // namespace RTC

#endif
