// The usage text of a program run by the manager, and the name its messages
// start with. Pure functions; thread-safe.
#ifndef FRAMEWORK_MANAGER_COMMANDLINEUSAGE_H
#define FRAMEWORK_MANAGER_COMMANDLINEUSAGE_H

#include <string>

namespace RTC {
namespace detail {

/// The last path element of `argv0` ("QuelvoxComp" for "build/bin/QuelvoxComp"),
/// or "manager" when there is none.
std::string programName(const char* argv0);

/// What -h and --help print for the program called `program`: what it does
/// (`summary`, whole lines; a generic line when null), the options, the
/// configuration file search and the exit status.
std::string commandLineUsage(const std::string& program, const char* summary);

}  // namespace detail
}  // namespace RTC

#endif
