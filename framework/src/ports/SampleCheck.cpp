/*
 * Decodes a sample, marshals it again and compares the octet counts to find content that decoding
 * would lose.
 */
#include "ports/SampleCheck.h"

namespace RTC {
namespace detail {

std::string sampleFault(const CdrSample& sample, InPortBase::RoundTrip roundTrip) {
  std::string fault;
  readSample(sample, [&](cdrMemoryStream& received) {
    // Reading may not start at position zero, so the octets consumed are taken as a difference.
    const CORBA::ULong start = received.currentInputPtr();
    cdrCountingStream again(received.TCS_C(), received.TCS_W());
    try {
      roundTrip(received, again);
    } catch (const CORBA::Exception& e) {
      fault = e._name();
      return;
    }
    if (again.total() != received.currentInputPtr() - start) fault = "a string holds a NUL";
  });
  return fault;
}

}  // namespace detail
}  // namespace RTC
