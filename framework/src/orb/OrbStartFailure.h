// Why the ORB did not start, told in one line that names the cause and the
// setting to change.
//
// omniORB says why ORB_init failed only in its log; explainOrbStartFailure()
// reads those messages, and checks a TCP endpoint that could not be opened
// by binding it once itself, since omniORB only guesses ("Address in use?").
#ifndef FRAMEWORK_ORB_ORBSTARTFAILURE_H
#define FRAMEWORK_ORB_ORBSTARTFAILURE_H

#include <coil/Properties.h>

#include <string>
#include <vector>

namespace RTC {
namespace detail {

struct OrbStartFailure {
  /// "cannot listen on 127.0.0.1:45999: address in use",
  /// "unknown ORB option -ORBbogus", ...
  std::string cause;
  /// The endpoint the ORB could not open ("giop:tcp:127.0.0.1:45999"), or
  /// the ORB option it refused ("giopMaxMsgSize", "-ORBbogus"); empty when
  /// the messages name neither.
  std::string culprit;
};

/// The text of one omniORB log line without its "omniORB: (0) <time>: " and
/// "Error: " prefixes and its line end.
std::string orbMessageText(const std::string& line);

/// The failure told by `orbMessages`, omniORB's log lines from the failed
/// start (with or without their "omniORB: (0) <time>: " prefix). When they
/// name no endpoint, the first of the "-ORBendPoint" values in `orbArgs` that
/// cannot be bound is taken. `exceptionName` ("INITIALIZE") is the fallback
/// cause.
OrbStartFailure explainOrbStartFailure(const std::vector<std::string>& orbMessages,
                                       const std::vector<std::string>& orbArgs,
                                       const std::string& exceptionName);

/// The setting that holds `failure.culprit`: "corba.endpoints",
/// "corba.endpoint", "corba.args", or "omniORB configuration" for one that
/// none of them holds (omniORB's configuration file or ORB* environment
/// variables); empty for no culprit.
std::string settingOf(const OrbStartFailure& failure, const coil::Properties& config);

/// cause, then the setting in parentheses when there is one:
/// "cannot listen on 127.0.0.1:45999: address in use (corba.endpoints)".
std::string describeOrbStartFailure(const OrbStartFailure& failure, const coil::Properties& config);

}  // namespace detail
}  // namespace RTC

#endif
