#include "SoundOutput.h"

#include <rtm/Manager.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "DeviceSoundOutput.h"

namespace {

SoundOutput* g_replacement = nullptr;

// The framework's log file as the manager names it, "%p" filled in; empty
// when there is no log or it goes to the console.
std::string logFileName() {
  coil::Properties& config = RTC::Manager::instance().getConfig();
  std::string name = config.getProperty("logger.file_name");
  const std::string enabled = config.getProperty("logger.enable");
  if (enabled == "NO" || enabled == "no" || name == "stdout" || name == "stderr") {
    return "";
  }
  const std::string::size_type pid = name.find("%p");
  if (pid != std::string::npos) {
    name.replace(pid, 2, std::to_string(getpid()));
  }
  return name;
}

}  // namespace

SoundOutput& soundOutput() {
  if (g_replacement != nullptr) {
    return *g_replacement;
  }
  static DeviceSoundOutput device(program_invocation_short_name, logFileName());
  return device;
}

void setSoundOutput(SoundOutput* output) { g_replacement = output; }
