// Starting the manager inside a test process, with components made and
// called by the test itself.
#ifndef TESTS_SUPPORT_INPROCESSMANAGER_H
#define TESTS_SUPPORT_INPROCESSMANAGER_H

#include <rtm/Manager.h>

#include <string>
#include <vector>

namespace testing_support {

/// Starts this process's manager with the command line `args` (program name
/// first) and lets it serve in the background; returns at once.
/// REQUIRES: called once a process; the caller shuts the manager down.
RTC::Manager* startManager(std::vector<std::string> args);

/// startManager for a process that stands alone: no name server, no log,
/// the ORB listening on 127.0.0.1 only.
RTC::Manager* startLocalManager(const std::string& program);

}  // namespace testing_support

#endif
