/*
 * Turns a list of strings into a C command line and brings the manager up in order: init,
 * activate, run.
 */
#include "support/InProcessManager.h"

namespace testing_support {

RTC::Manager* startManager(std::vector<std::string> args) {
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which live until this function returns.
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  RTC::Manager* manager = RTC::Manager::init(static_cast<int>(args.size()), argv.data());
  manager->activateManager();
  manager->runManager(true);
  return manager;
}

RTC::Manager* startLocalManager(const std::string& program) {
  return startManager({program, "-o", "naming.enable:NO", "-o", "logger.enable:NO", "-o",
                       "corba.endpoints:127.0.0.1:"});
}

}  // namespace testing_support
