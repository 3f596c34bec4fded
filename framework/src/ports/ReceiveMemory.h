// How an InPort keeps the memory of large samples: warm while they come one
// after another, given back to the system once they stop.
//
// Fresh memory costs page faults to fill (some ms per 16 MiB, and the receive
// path fills three blocks a sample: the octets, their check and the read
// value), so blocks of up to 32 MiB come from the allocator's heaps, which
// keep freed memory for the next sample. A heap gives its top back only
// when one of its blocks is freed while the top exceeds the trim threshold;
// malloc_trim() gives back free blocks everywhere and the main heap's top,
// but not the tops of the heaps other threads allocate from (the ORB thread
// that received a sample, the reader). So while samples come, the threshold
// is high; once no large sample has been read for a moment, the reader's
// thread lowers it, frees the octets of the last sample (which gives back
// the heap of the ORB thread they arrived on) and a block of its own heap,
// runs malloc_trim() and raises the threshold again.
//
// Thread-safe; trimWhenIdle() is meant for the reader's thread.
#ifndef FRAMEWORK_PORTS_RECEIVEMEMORY_H
#define FRAMEWORK_PORTS_RECEIVEMEMORY_H

#include <chrono>
#include <mutex>

#include "ports/CdrSample.h"

namespace RTC {
namespace detail {

class ReceiveMemory {
 public:
  using Clock = std::chrono::steady_clock;

  /// Sets the allocator's thresholds for the whole process, the first time.
  ReceiveMemory();

  /// Takes the octets of a sample that has been read; those of a large one
  /// are kept until the next read or the trim.
  void done(CdrSample&& sample);
  /// Gives the memory of large samples back when the last was read at least
  /// the idle time ago, once per such pause.
  void trimWhenIdle();

 private:
  std::mutex m_mutex;
  CdrSample m_lastRead;  // guarded by m_mutex
  Clock::time_point m_lastReadAt;
  bool m_trimDue = false;
};

}  // namespace detail
}  // namespace RTC

#endif
