#include "OrbRuntime.h"

#include <rtm/SystemLogger.h>

#include <mutex>

#include "ManagerConfig.h"

namespace RTC {
namespace detail {

namespace {

std::mutex& runtimeMutex() {
  static std::mutex mutex;
  return mutex;
}

CORBA::ORB_var& orbSlot() {
  static CORBA::ORB_var orb;
  return orb;
}

PortableServer::POA_var& poaSlot() {
  static PortableServer::POA_var poa;
  return poa;
}

// omniORB's own messages ("Error: received an invalid zero length string.")
// go to the framework's log, not to standard error. They are DEBUG records:
// what they report reaches the log as the framework's own record, once.
void logOrbMessage(const char* message) {
  static const Logger rtclog("omniORB");
  std::string text = message;
  const std::string prefix = "omniORB: ";
  if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  RTC_DEBUG_STR(text);
}

// REQUIRES: runtimeMutex() held.
void startLocked(const std::vector<std::string>& orbArgs) {
  if (!CORBA::is_nil(orbSlot())) return;
  omniORB::setLogFunction(logOrbMessage);
  // Our defaults first, so that callers' options (and corba.args among them)
  // can override them.
  std::vector<std::string> args{"quelvox"};
  const std::vector<std::string>& defaults = orbDefaultOptions();
  args.insert(args.end(), defaults.begin(), defaults.end());
  args.insert(args.end(), orbArgs.begin(), orbArgs.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());

  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv.data());
  CORBA::Object_var root = orb->resolve_initial_references("RootPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(root);
  PortableServer::POAManager_var manager = poa->the_POAManager();
  manager->activate();
  orbSlot() = orb._retn();
  poaSlot() = poa._retn();
}

}  // namespace

OrbRuntime& OrbRuntime::instance() {
  static OrbRuntime runtime;
  return runtime;
}

void OrbRuntime::init(const std::vector<std::string>& orbArgs) {
  std::lock_guard<std::mutex> lock(runtimeMutex());
  startLocked(orbArgs);
}

CORBA::ORB_ptr OrbRuntime::orb() {
  std::lock_guard<std::mutex> lock(runtimeMutex());
  startLocked({});
  return orbSlot().in();
}

PortableServer::POA_ptr OrbRuntime::poa() {
  std::lock_guard<std::mutex> lock(runtimeMutex());
  startLocked({});
  return poaSlot().in();
}

void OrbRuntime::shutdown() {
  CORBA::ORB_var orb;
  {
    std::lock_guard<std::mutex> lock(runtimeMutex());
    if (CORBA::is_nil(orbSlot())) return;
    orb = orbSlot()._retn();
    poaSlot() = PortableServer::POA::_nil();
  }
  try {
    orb->shutdown(true);  // waits for requests in progress
  } catch (const CORBA::BAD_INV_ORDER&) {
    // Called from a request: the ORB cannot wait for itself.
    orb->shutdown(false);
    return;
  }
  orb->destroy();
}

}  // namespace detail
}  // namespace RTC
