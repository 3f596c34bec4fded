// One received sample: the CDR octets exactly as they arrived, owned.
#ifndef FRAMEWORK_PORTS_CDRSAMPLE_H
#define FRAMEWORK_PORTS_CDRSAMPLE_H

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

}  // namespace detail
}  // namespace RTC

#endif
