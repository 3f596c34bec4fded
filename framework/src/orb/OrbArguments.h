// The ORB's start-up options as the configuration gives them. Pure
// functions; thread-safe.
#ifndef FRAMEWORK_ORB_ORBARGUMENTS_H
#define FRAMEWORK_ORB_ORBARGUMENTS_H

#include <coil/Properties.h>

#include <string>
#include <vector>

namespace RTC {
namespace detail {

/// The ORB options in which we differ from omniORB's defaults:
/// -ORBgiopMaxMsgSize 268435456 and -ORBnativeCharCodeSet UTF-8.
const std::vector<std::string>& orbDefaultOptions();

/// ORB options for CORBA::ORB_init, without a program name: one
/// "-ORBendPoint" "giop:tcp:HOST:PORT" pair for each entry of corba.endpoints
/// and corba.endpoint, then our defaults (giopMaxMsgSize, UTF-8), then
/// corba.args split on blanks. Throws ConfigError on a malformed endpoint.
std::vector<std::string> orbArguments(const coil::Properties& config);

}  // namespace detail
}  // namespace RTC

#endif
