// One received sample: the CDR octets exactly as they arrived, owned.
#ifndef FRAMEWORK_CDRSAMPLE_H
#define FRAMEWORK_CDRSAMPLE_H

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

}  // namespace detail
}  // namespace RTC

#endif
