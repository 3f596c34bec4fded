#include "ports/ReceiveMemory.h"

#include <malloc.h>

#include <cstdlib>

namespace RTC {
namespace detail {

namespace {

// The largest mmap threshold the allocator takes; larger blocks are mapped
// apart and unmapped when freed.
const int kHeapBlocksUpTo = 32 << 20;
// While samples come: freed memory stays in the heaps for the next ones.
const int kTrimWhileBusy = 64 << 20;
const int kTrimWhenIdle = 128 << 10;
// A block freed from the reader's heap to make it trim its top: above the
// size the allocator keeps in its fast lists, below the mmap threshold.
const std::size_t kTrimmingBlock = 256 << 10;
// Samples smaller than this leave too little behind to trim for.
const std::size_t kLargeSample = 1 << 20;
const std::chrono::milliseconds kIdle(1000);

void setThresholds() {
  static const bool set = mallopt(M_MMAP_THRESHOLD, kHeapBlocksUpTo) == 1 &&
                          mallopt(M_TRIM_THRESHOLD, kTrimWhileBusy) == 1;
  (void)set;
}

}  // namespace

ReceiveMemory::ReceiveMemory() { setThresholds(); }

void ReceiveMemory::done(CdrSample&& sample) {
  if (sample.size < kLargeSample) return;
  CdrSample previous;
  std::lock_guard<std::mutex> lock(m_mutex);
  previous = std::move(m_lastRead);
  m_lastRead = std::move(sample);
  m_lastReadAt = Clock::now();
  m_trimDue = true;
}

void ReceiveMemory::trimWhenIdle() {
  CdrSample lastRead;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_trimDue || Clock::now() - m_lastReadAt < kIdle) return;
    m_trimDue = false;
    lastRead = std::move(m_lastRead);
  }
  mallopt(M_TRIM_THRESHOLD, kTrimWhenIdle);
  lastRead = CdrSample();
  void* volatile block = std::malloc(kTrimmingBlock);
  std::free(block);
  malloc_trim(0);
  mallopt(M_TRIM_THRESHOLD, kTrimWhileBusy);
}

}  // namespace detail
}  // namespace RTC
