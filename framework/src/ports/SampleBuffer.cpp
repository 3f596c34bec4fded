/*
 * Keeps a FIFO bounded by sample count, by its own octets and by an octet total shared with the
 * other buffers of a port. The port's lock guards all of it. write() tests the bounds, applies the
 * full policy if they fail, then numbers and appends the sample; take() and close() wake writers
 * waiting for room. Adding or removing a sample must change both octet counts together, or the
 * subtractions in the bounds tests could wrap.
 */
#include "ports/SampleBuffer.h"

#include <atomic>

namespace RTC {
namespace detail {

namespace {

// One counter for the whole process keeps arrival order comparable between
// the connections of a port.
std::uint64_t nextSequence() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

}  // namespace

SampleBuffer::SampleBuffer(const BufferOptions& options, std::shared_ptr<PortBytes> port)
    : m_options(options),
      m_port(port ? std::move(port) : std::make_shared<PortBytes>(options.maxBytes)) {}

SampleBuffer::~SampleBuffer() {
  std::lock_guard<std::mutex> lock(m_port->m_mutex);
  m_port->m_bytes -= m_bytes;
}

bool SampleBuffer::fits(const CdrSample& sample) const {
  // Compares with the room left, as a sum could overflow: with 70 of 100 octets used, 30 fit and
  // 31 do not.
  return m_samples.size() < m_options.length && sample.size <= m_options.maxBytes - m_bytes &&
         sample.size <= m_port->m_maxBytes - m_port->m_bytes;
}

// Leaves out this buffer's share of the port: with a bound of 100, 90 in use and 30 of them here,
// up to 40 fit.
bool SampleBuffer::fitsAlone(const CdrSample& sample) const {
  return sample.size <= m_options.maxBytes &&
         sample.size <= m_port->m_maxBytes - (m_port->m_bytes - m_bytes);
}

void SampleBuffer::popOldest() {
  m_bytes -= m_samples.front().size;
  m_port->m_bytes -= m_samples.front().size;
  m_samples.pop_front();
}

SampleBuffer::WriteResult SampleBuffer::write(CdrSample&& sample) {
  std::unique_lock<std::mutex> lock(m_port->m_mutex);
  if (m_closed) return WriteResult::Closed;
  // Refused before the policy applies, or Block would wait for room that can never come.
  if (sample.size > m_options.maxBytes || sample.size > m_port->m_maxBytes) {
    return WriteResult::Full;
  }
  WriteResult stored = WriteResult::Stored;
  if (!fits(sample)) {
    switch (m_options.fullPolicy) {
      case FullPolicy::Refuse:
        return WriteResult::Full;
      // Once fitsAlone() holds, the loop ends at the latest with this buffer empty.
      case FullPolicy::Overwrite:
        // The samples of other connections are not this one's to drop.
        if (!fitsAlone(sample)) return WriteResult::Full;
        while (!fits(sample)) popOldest();
        stored = WriteResult::StoredOverwriting;
        break;
      case FullPolicy::Block:
        // Room may also come from a read of another buffer of the port.
        if (!m_port->m_room.wait_for(lock, m_options.writeTimeout,
                                     [&] { return m_closed || fits(sample); })) {
          return WriteResult::TimedOut;
        }
        // close() ends the wait as well, and wins even if there is room.
        if (m_closed) return WriteResult::Closed;
        break;
    }
  }
  // Numbered under the lock and after any wait, so numbers rise in queue order.
  sample.sequence = nextSequence();
  m_bytes += sample.size;
  m_port->m_bytes += sample.size;
  m_samples.push_back(std::move(sample));
  return stored;
}

bool SampleBuffer::oldest(std::uint64_t& sequence) const {
  std::lock_guard<std::mutex> lock(m_port->m_mutex);
  if (m_samples.empty()) return false;
  sequence = m_samples.front().sequence;
  return true;
}

bool SampleBuffer::take(CdrSample& sample) {
  {
    std::lock_guard<std::mutex> lock(m_port->m_mutex);
    if (m_samples.empty()) return false;
    sample = std::move(m_samples.front());
    m_samples.pop_front();
    m_bytes -= sample.size;
    m_port->m_bytes -= sample.size;
  }
  // Wakes all, since the waiting writers may belong to different buffers and need different
  // amounts of room.
  m_port->m_room.notify_all();
  return true;
}

bool SampleBuffer::empty() const {
  std::lock_guard<std::mutex> lock(m_port->m_mutex);
  return m_samples.empty();
}

void SampleBuffer::close() {
  {
    std::lock_guard<std::mutex> lock(m_port->m_mutex);
    m_closed = true;
  }
  m_port->m_room.notify_all();
}

bool SampleBuffer::closed() const {
  std::lock_guard<std::mutex> lock(m_port->m_mutex);
  return m_closed;
}

}  // namespace detail
}  // namespace RTC
