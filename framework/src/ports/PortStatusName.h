// The names of OpenRTM::PortStatus values, for the log.
#ifndef FRAMEWORK_PORTS_PORTSTATUSNAME_H
#define FRAMEWORK_PORTS_PORTSTATUSNAME_H

#include <rtm/idl/DataPortSkel.h>

namespace RTC {
namespace detail {

// The result points to a string literal, so it is never null, stays valid for the whole run and
// must not be freed.
inline const char* statusName(OpenRTM::PortStatus status) {
  switch (status) {
    case OpenRTM::PORT_OK:
      return "PORT_OK";
    case OpenRTM::PORT_ERROR:
      return "PORT_ERROR";
    case OpenRTM::BUFFER_FULL:
      return "BUFFER_FULL";
    case OpenRTM::BUFFER_EMPTY:
      return "BUFFER_EMPTY";
    case OpenRTM::BUFFER_TIMEOUT:
      return "BUFFER_TIMEOUT";
    case OpenRTM::UNKNOWN_ERROR:
      return "UNKNOWN_ERROR";
    // Covers a value without a case above, so callers can append the result to a message
    // unchecked.
    default:
      return "an unknown status";
  }
}

}  // namespace detail
}  // namespace RTC

#endif
