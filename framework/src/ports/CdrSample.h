// One received sample: the CDR octets exactly as they arrived, owned.
#ifndef FRAMEWORK_PORTS_CDRSAMPLE_H
#define FRAMEWORK_PORTS_CDRSAMPLE_H

#include <malloc.h>
#include <rtm/idl/DataPortSkel.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace RTC {
namespace detail {

struct CdrBufferFree {
  void operator()(CORBA::Octet* octets) const { OpenRTM::CdrData::freebuf(octets); }
};

struct CdrSample {
  /// Allocated with OpenRTM::CdrData::allocbuf; null when size is 0.
  std::unique_ptr<CORBA::Octet[], CdrBufferFree> octets;
  std::size_t size = 0;
  bool littleEndian = true;
  /// Arrival order across all connections of a port.
  std::uint64_t sequence = 0;
};

/// Hands `use` a read-only stream over the octets of `sample`, in the
/// sample's byte order; it is unmarshalled in place.
template <class Use>
void readSample(const CdrSample& sample, Use&& use) {
  static CORBA::Octet noOctets[8];
  cdrMemoryStream stream(sample.octets ? sample.octets.get() : noOctets, sample.size);
  stream.setByteSwapFlag(sample.littleEndian);
  use(stream);
}

/// Makes the allocator map every block of 4 MiB or more apart and unmap it
/// when it is freed, and return the top of its heaps once 128 KiB are free
/// there, for the whole process, from the first call on. By default both
/// thresholds rise with the largest block freed (up to 32 and 64 MiB), so a
/// burst of large samples would stay resident long after it has been read.
/// The price: memory that is used again faults in again (some ms per 16 MiB).
inline void returnLargeBlocksWhenFreed() {
  static const bool set = mallopt(M_MMAP_THRESHOLD, 4 << 20) == 1;
  (void)set;
}

}  // namespace detail
}  // namespace RTC

#endif
