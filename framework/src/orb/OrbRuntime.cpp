#include "orb/OrbRuntime.h"

#include <rtm/SystemLogger.h>

#include <mutex>

#include "orb/OrbArguments.h"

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

// omniORB's log lines while the ORB starts; its other threads may log too.
class StartMessages {
 public:
  StartMessages() { omniORB::setLogFunction(&StartMessages::keep); }
  ~StartMessages() { omniORB::setLogFunction(logOrbMessage); }
  StartMessages(const StartMessages&) = delete;
  StartMessages& operator=(const StartMessages&) = delete;

  /// Ends the capture; the lines kept, each written to the framework's log
  /// at `level`.
  std::vector<std::string> takeLogged(Logger::Level level) {
    omniORB::setLogFunction(logOrbMessage);
    std::vector<std::string> lines;
    {
      std::lock_guard<std::mutex> lock(mutex());
      lines.swap(kept());
    }
    Logger rtclog("omniORB");
    for (const std::string& line : lines) {
      rtclog.write(level, orbMessageText(line));
    }
    return lines;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex instance;
    return instance;
  }
  static std::vector<std::string>& kept() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void keep(const char* text) {
    std::lock_guard<std::mutex> lock(mutex());
    kept().push_back(text);
  }
};

// A peer's address that does not answer a connect costs this long before
// the next address of its reference is tried; without it, the whole call's
// time-out.
const char* const kConnectTimeoutMs = "2000";

// REQUIRES: runtimeMutex() held.
void startLocked(const std::vector<std::string>& orbArgs) {
  if (!CORBA::is_nil(orbSlot())) return;
  // Our defaults first, so that callers' options (and corba.args among them)
  // can override them.
  std::vector<std::string> args{"quelvox"};
  const std::vector<std::string>& defaults = orbDefaultOptions();
  args.insert(args.end(), defaults.begin(), defaults.end());
  args.insert(args.end(), {"-ORBendPointPublish", "all(addr)", "-ORBclientConnectTimeOutPeriod",
                           kConnectTimeoutMs});
  args.insert(args.end(), orbArgs.begin(), orbArgs.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());

  StartMessages messages;
  try {
    CORBA::ORB_var orb = CORBA::ORB_init(argc, argv.data());
    CORBA::Object_var root = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(root);
    PortableServer::POAManager_var manager = poa->the_POAManager();
    manager->activate();
    orbSlot() = orb._retn();
    poaSlot() = poa._retn();
  } catch (const CORBA::SystemException& e) {
    const std::vector<std::string> lines = messages.takeLogged(Logger::RTL_ERROR);
    throw OrbStartError(explainOrbStartFailure(
        lines, std::vector<std::string>(args.begin() + 1, args.end()), e._name()));
  }
  messages.takeLogged(Logger::RTL_INFO);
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
