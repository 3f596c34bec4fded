// The one error type of rtcctl's commands: its message is the line the user
// sees after "rtcctl: ".
#ifndef RTCCTL_COMMANDERROR_H
#define RTCCTL_COMMANDERROR_H

#include <omniORB4/CORBA.h>

#include <stdexcept>
#include <string>

namespace rtcctl {

class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& message) : std::runtime_error(message) {}
};

/// "TRANSIENT (TRANSIENT_ConnectFailed)": the exception's name and minor code.
std::string describe(const CORBA::SystemException& error);

}  // namespace rtcctl

#endif
