// The receive FIFO of one InPort connection, with its full policies.
//
// Thread-safe: ORB threads write while the component's thread reads. Only a
// writer under the Block policy waits, and close() wakes it.
#ifndef FRAMEWORK_PORTS_SAMPLEBUFFER_H
#define FRAMEWORK_PORTS_SAMPLEBUFFER_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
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

class SampleBuffer {
 public:
  enum class WriteResult { Stored, StoredOverwriting, Full, TimedOut, Closed };

  /// REQUIRES: options.length >= 1.
  explicit SampleBuffer(const BufferOptions& options);
  SampleBuffer(const SampleBuffer&) = delete;
  SampleBuffer& operator=(const SampleBuffer&) = delete;

  /// Appends `sample` and gives it the next arrival sequence number. The
  /// buffer is full for it when it holds `length` samples or when `sample`
  /// would take it past `maxBytes`; a sample larger than `maxBytes` alone is
  /// refused as Full under every policy. Blocks only under FullPolicy::Block,
  /// for at most the write timeout.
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
  /// REQUIRES: m_mutex held.
  bool fits(const CdrSample& sample) const;

  const BufferOptions m_options;
  mutable std::mutex m_mutex;
  std::condition_variable m_room;
  std::deque<CdrSample> m_samples;
  std::size_t m_bytes = 0;  // octets held by m_samples
  bool m_closed = false;
};

}  // namespace detail
}  // namespace RTC

#endif
