// The receive FIFO of one InPort connection, with its full policies, and the
// bound on the octets that the FIFOs of one port hold together.
//
// Thread-safe: ORB threads write while the component's thread reads. Only a
// writer under the Block policy waits; close() wakes it, and so does a read
// from any buffer of the port.
#ifndef FRAMEWORK_PORTS_SAMPLEBUFFER_H
#define FRAMEWORK_PORTS_SAMPLEBUFFER_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "ports/CdrSample.h"

namespace RTC {
namespace detail {

/// What a write into a full buffer does.
enum class FullPolicy {
  Refuse,     ///< the new sample is refused (default; also "do_nothing")
  Overwrite,  ///< the oldest unread sample is dropped for the new one
  Block,      ///< the writer waits for room, up to the write timeout
};

struct BufferOptions {
  std::size_t length = 64;
  /// The most octets the unread samples may hold together; a sample that
  /// does not fit counts as one that finds the buffer full.
  std::size_t maxBytes = std::size_t(512) << 20;
  FullPolicy fullPolicy = FullPolicy::Refuse;
  std::chrono::milliseconds writeTimeout{1000};
};

/// The octets the buffers of one port hold together, at most `maxBytes`. The
/// buffers that share it share its lock and its wake-up too.
class PortBytes {
 public:
  explicit PortBytes(std::size_t maxBytes) : m_maxBytes(maxBytes) {}
  PortBytes(const PortBytes&) = delete;
  PortBytes& operator=(const PortBytes&) = delete;

  std::size_t maxBytes() const { return m_maxBytes; }

 private:
  friend class SampleBuffer;

  const std::size_t m_maxBytes;
  std::mutex m_mutex;
  std::condition_variable m_room;
  std::size_t m_bytes = 0;  // guarded by m_mutex
};

class SampleBuffer {
 public:
  enum class WriteResult { Stored, StoredOverwriting, Full, TimedOut, Closed };

  /// A buffer whose samples count against `port` (a bound of its own,
  /// options.maxBytes, when null). REQUIRES: options.length >= 1.
  explicit SampleBuffer(const BufferOptions& options, std::shared_ptr<PortBytes> port = nullptr);
  /// Gives the octets of unread samples back to the port's bound.
  ~SampleBuffer();
  SampleBuffer(const SampleBuffer&) = delete;
  SampleBuffer& operator=(const SampleBuffer&) = delete;

  /// Appends `sample` and gives it the next arrival sequence number. The
  /// buffer is full for it when it holds `length` samples, or when `sample`
  /// would take it past `maxBytes` or the port past its bound. A sample that
  /// would not fit even with this buffer empty is refused as Full under every
  /// policy (Overwrite drops nothing for it). Blocks only under
  /// FullPolicy::Block, for at most the write timeout.
  WriteResult write(CdrSample&& sample);
  /// The sequence number of the oldest unread sample; false when empty.
  bool oldest(std::uint64_t& sequence) const;
  /// Moves the oldest unread sample into `sample`; false when empty.
  bool take(CdrSample& sample);
  bool empty() const;
  /// Refuses further writes and wakes waiting writers. Unread samples stay
  /// readable.
  void close();
  bool closed() const;
  const BufferOptions& options() const { return m_options; }

 private:
  /// REQUIRES: the port's lock held.
  bool fits(const CdrSample& sample) const;
  /// Whether `sample` fits once this buffer is empty. REQUIRES: the port's
  /// lock held.
  bool fitsAlone(const CdrSample& sample) const;
  /// REQUIRES: the port's lock held.
  void popOldest();

  const BufferOptions m_options;
  const std::shared_ptr<PortBytes> m_port;
  std::deque<CdrSample> m_samples;  // guarded by the port's lock, as below
  std::size_t m_bytes = 0;          // octets held by m_samples
  bool m_closed = false;
};

}  // namespace detail
}  // namespace RTC

#endif
