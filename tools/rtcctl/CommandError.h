// The error types of rtcctl's commands: the message is the line the user
// sees after "rtcctl: ".
#ifndef RTCCTL_COMMANDERROR_H
#define RTCCTL_COMMANDERROR_H

#include <omniORB4/CORBA.h>

#include <stdexcept>
#include <string>

namespace rtcctl {

/// A command that failed (exit status 1).
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& message) : std::runtime_error(message) {}
};

/// A command line that does not fit the command's form, such as a malformed
/// path (exit status 2).
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

/// "TRANSIENT (TRANSIENT_ConnectFailed)": the exception's name and minor code.
std::string describe(const CORBA::SystemException& error);

}  // namespace rtcctl

#endif
