// Whether a received sample is one an InPort can deliver: it decodes as the
// port's data type, and decoding loses nothing of it.
#ifndef FRAMEWORK_PORTS_SAMPLECHECK_H
#define FRAMEWORK_PORTS_SAMPLECHECK_H

#include <rtm/InPortBase.h>

#include <string>

#include "ports/CdrSample.h"

namespace RTC {
namespace detail {

/// Empty when `sample` is deliverable, else why not ("MARSHAL", "a string
/// holds a NUL"...). `roundTrip` decodes a value of the port's type and
/// marshals it again: a string with a NUL inside decodes to a shorter one, so
/// it marshals to fewer octets than it took. Octets after a whole value are
/// allowed, as other ORBs' readers allow them.
std::string sampleFault(const CdrSample& sample, InPortBase::RoundTrip roundTrip);

}  // namespace detail
}  // namespace RTC

#endif
