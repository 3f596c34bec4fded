/*
 * Runs the life of one process-wide manager: start-up from the command line, creation and
 * finalization of components, and an orderly shutdown. init() must come first; it loads the
 * configuration, starts the ORB and the control thread, and stores the manager that instance()
 * returns. Work that must not run on the caller's thread, such as a component ending itself or a
 * signal, is queued by post() and carried out by runControl(). Creation, finalization and shutdown
 * exclude each other through lifecycleMutex. Shutdown ends in the state Down, for which
 * runManager() waits.
 */
#include <rtm/Manager.h>
#include <rtm/RTObject.h>
#include <rtm/detail/ProgramSummary.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "component/RTObjectImpl.h"
#include "execution/ComponentActions.h"
#include "manager/CommandLineUsage.h"
#include "manager/ComponentArguments.h"
#include "manager/ManagerConfig.h"
#include "manager/Preconnect.h"
#include "manager/ShutdownSignals.h"
#include "naming/NamingBinder.h"
#include "naming/NamingFormat.h"
#include "orb/OrbArguments.h"
#include "orb/OrbRuntime.h"
#include "ports/PortSettings.h"

namespace RTC {

namespace {

// Guards g_manager and is held through the whole of init(), so of two concurrent callers the
// second waits and gets the manager the first one made.
std::mutex g_managerMutex;
Manager* g_manager = nullptr;

// Bad usage exits 2 and points to the help, an unusable configuration exits 1.
[[noreturn]] void exitWithConfigError(const std::string& program, const detail::ConfigError& e) {
  if (dynamic_cast<const detail::UsageError*>(&e) != nullptr) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", program.c_str(), e.what(), program.c_str());
    std::exit(2);
  }
  std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
  std::exit(1);
}

std::chrono::milliseconds namingUpdateInterval(const coil::Properties& config, Logger& rtclog) {
  const std::chrono::milliseconds fallback(10000);
  try {
    double seconds = detail::numberSetting(config, "naming.update.interval");
    if (seconds > 0 && seconds < 1e6) {
      // Rounds up to whole milliseconds, so a positive value never becomes 0: 0.0105 s gives 11
      // ms.
      return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
    }
    RTC_WARN(("naming.update.interval %g is out of range; using 10 s", seconds));
  } catch (const detail::ConfigError& e) {
    RTC_WARN(("%s; using 10 s", e.what()));
  }
  return fallback;
}

// Validated at start-up: a number of seconds in (0, one day].
std::chrono::milliseconds namingCallTimeout(const coil::Properties& config) {
  const double seconds = detail::numberSetting(config, "naming.call_timeout");
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

void logConfigurationWarnings(const coil::Properties& config, Logger& rtclog) {
  for (const std::string& warning : detail::configurationWarnings(config))
    RTC_WARN(("%s", warning.c_str()));
}

// Start-up validation covers the manager's own configuration, but create() passes properties
// merged with a factory profile and the creation arguments; a bad value there costs a warning
// instead of an exception.
bool yesNo(const coil::Properties& properties, const std::string& key, bool fallback,
           Logger& rtclog) {
  try {
    return detail::yesNoSetting(properties, key);
  } catch (const detail::ConfigError& e) {
    RTC_WARN(("%s; using %s", e.what(), fallback ? "YES" : "NO"));
    return fallback;
  }
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
  return text;
}

}  // namespace

// Lock order: lifecycleMutex comes before componentsMutex and stateMutex, and componentsMutex
// before requestMutex, since finalizeLater() posts while holding it. None of these mutexes is
// recursive, so a factory or delete function, which runs under lifecycleMutex, must not call
// createComponent or registerFactory on the same thread.
struct Manager::Impl {
  struct Factory {
    coil::Properties profile;
    RtcNewFunc newFunc;
    RtcDeleteFunc deleteFunc;
  };
  struct Component {
    unsigned long serial;
    RTObject_impl* object;
    RtcDeleteFunc deleteFunc;
    std::string typeName;
    int namingToken;  // -1: not bound
  };
  enum class State { Running, ShuttingDown, Down };
  struct Request {
    bool shutdown;
    unsigned long serial;  // the component to finalize when !shutdown
  };

  Manager& manager;
  Logger rtclog{"manager"};
  coil::Properties config;
  ModuleInitProc initProc = nullptr;
  std::unique_ptr<detail::NamingBinder> naming;
  std::unique_ptr<detail::ShutdownSignals> signals;  // guarded by threadsMutex
  std::mutex threadsMutex;

  // Serialises creation, finalization and shutdown.
  std::mutex lifecycleMutex;
  std::map<std::string, Factory> factories;  // guarded by lifecycleMutex

  std::mutex componentsMutex;
  std::vector<Component> components;
  unsigned long nextSerial = 0;

  std::mutex stateMutex;
  std::condition_variable stateChanged;
  State state = State::Running;

  // Work for the manager's own thread: exit() requests and shutdown.
  std::mutex requestMutex;
  std::condition_variable requestReady;
  std::deque<Request> requests;
  bool controlStopping = false;
  std::thread control;                       // guarded by threadsMutex
  std::atomic<std::thread::id> controlId{};  // set by the control thread

  explicit Impl(Manager& owner) : manager(owner) {}

  void post(const Request& request) {
    {
      std::lock_guard<std::mutex> lock(requestMutex);
      requests.push_back(request);
    }
    requestReady.notify_all();
  }

  bool onControlThread() const { return controlId.load() == std::this_thread::get_id(); }

  void runControl() {
    controlId = std::this_thread::get_id();
    for (;;) {
      Request request;
      {
        std::unique_lock<std::mutex> lock(requestMutex);
        requestReady.wait(lock, [this] { return controlStopping || !requests.empty(); });
        if (controlStopping) return;
        request = requests.front();
        requests.pop_front();
      }
      if (request.shutdown) {
        manager.shutdown();
        continue;
      }
      finalizeBySerial(request.serial);
      bool noneLeft;
      {
        std::lock_guard<std::mutex> lock(componentsMutex);
        noneLeft = components.empty();
      }
      if (noneLeft && yesNo(config, "manager.shutdown_on_nortcs", true, rtclog)) {
        RTC_INFO(("no component is left; shutting down"));
        manager.shutdown();
      }
    }
  }

  void stopControl() {
    {
      std::lock_guard<std::mutex> lock(requestMutex);
      controlStopping = true;
    }
    requestReady.notify_all();
  }

  /// Restores the signal handlers that were there before the manager.
  void releaseSignals() {
    std::lock_guard<std::mutex> lock(threadsMutex);
    signals.reset();
  }

  /// Joins the control thread once it has stopped. On the control thread
  /// itself it does nothing: a later caller joins it.
  /// REQUIRES: stopControl() called.
  void joinControl() {
    // A thread cannot join itself. Among other callers, threadsMutex and joinable() let one of
    // them join and the later ones pass.
    if (onControlThread()) return;
    std::lock_guard<std::mutex> lock(threadsMutex);
    if (control.joinable()) control.join();
  }

  // REQUIRES: componentsMutex held.
  std::set<std::string> instanceNamesLocked() {
    std::set<std::string> names;
    for (const Component& c : components) names.insert(c.object->getInstanceName());
    return names;
  }

  void finalizeBySerial(unsigned long serial) {
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex);
    Component record;
    {
      std::lock_guard<std::mutex> lock(componentsMutex);
      auto found = std::find_if(components.begin(), components.end(),
                                [&](const Component& c) { return c.serial == serial; });
      // Nothing is left to do when an earlier request or shutdown() already finalized it, as after
      // two exit() calls in a row. The record is copied because finalizeLocked() runs without
      // componentsMutex and erases the entry.
      if (found == components.end()) return;
      record = *found;
    }
    finalizeLocked(record);
  }

  // REQUIRES: lifecycleMutex held.
  void finalizeLocked(const Component& record) {
    RTObject_impl::Impl& impl = record.object->impl();
    std::string name = impl.instanceName();
    // When this returns false the finalization steps are skipped, but the entry is still removed
    // and the object deleted.
    if (impl.beginFinalize()) {
      impl.finalize();
      if (record.namingToken >= 0) naming->unbind(record.namingToken);
      impl.deactivateObjects();
    }
    {
      // The entry leaves the list before the object is deleted, so getComponents() and
      // finalizeLater() no longer come across a pointer to a dead object.
      std::lock_guard<std::mutex> lock(componentsMutex);
      components.erase(
          std::remove_if(components.begin(), components.end(),
                         [&](const Component& c) { return c.serial == record.serial; }),
          components.end());
    }
    destroy(record.object, record.deleteFunc);
    RTC_INFO(("component %s finalized", name.c_str()));
  }

  // The delete function is supplied from outside; an exception from it is logged here so that a
  // shutdown still goes on to the remaining components.
  void destroy(RTObject_impl* object, RtcDeleteFunc deleteFunc) {
    try {
      deleteFunc(object);
    } catch (const std::exception& e) {
      RTC_ERROR(("the delete function threw: %s", e.what()));
    } catch (...) {
      RTC_ERROR(("the delete function threw an exception"));
    }
  }

  RTObject_impl* create(const char* compArgs);
};

RTObject_impl* Manager::Impl::create(const char* compArgs) {
  detail::ComponentArguments args;
  std::string error;
  if (compArgs == nullptr || !detail::parseComponentArguments(compArgs, args, error)) {
    RTC_ERROR(("createComponent: %s", compArgs == nullptr ? "no arguments" : error.c_str()));
    return nullptr;
  }
  std::lock_guard<std::mutex> lifecycle(lifecycleMutex);
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    // Checked with lifecycleMutex held: shutdown() changes the state first and then waits for that
    // mutex, so a component whose creation passes here is in the list before shutdown() empties
    // it.
    if (state != State::Running) return nullptr;
  }
  auto factory = factories.find(args.typeName);
  if (factory == factories.end()) {
    RTC_ERROR(("createComponent: no factory for component type %s", args.typeName.c_str()));
    return nullptr;
  }

  std::string instanceName = args.properties.getProperty("instance_name");
  {
    std::lock_guard<std::mutex> lock(componentsMutex);
    const std::string& maxText = factory->second.profile.getProperty("max_instance");
    char* end = nullptr;
    long maxInstances = std::strtol(maxText.c_str(), &end, 10);
    // A limit counts only if the whole text is a positive number: with "2" a third instance is
    // refused, while "", "0" and "2x" set no limit.
    if (!maxText.empty() && *end == '\0' && maxInstances > 0) {
      long count = std::count_if(components.begin(), components.end(),
                                 [&](const Component& c) { return c.typeName == args.typeName; });
      if (count >= maxInstances) {
        RTC_ERROR(("createComponent: %s allows at most %ld instances", args.typeName.c_str(),
                   maxInstances));
        return nullptr;
      }
    }
    std::set<std::string> used = instanceNamesLocked();
    // A name is generated only when the key is absent: "Quelvox" with Quelvox0 in use becomes
    // Quelvox1, but "Quelvox?instance_name=" is refused for its empty name. lifecycleMutex keeps
    // the chosen name free until the component is listed.
    if (instanceName.empty() && !args.properties.hasKey("instance_name")) {
      instanceName = detail::lowestFreeInstanceName(args.typeName, used);
    } else if (!detail::validInstanceName(instanceName) || used.count(instanceName) != 0) {
      RTC_ERROR(
          ("createComponent: instance name \"%s\" is invalid or in use", instanceName.c_str()));
      return nullptr;
    }
  }

  // Later layers override earlier ones: configuration, factory profile, creation arguments. The
  // settled instance name goes in last, before the naming formats are expanded from these
  // properties. A single component can opt out of naming with naming.enable=NO.
  coil::Properties properties = config;
  properties << factory->second.profile;
  properties << args.properties;
  properties.setProperty("instance_name", instanceName);
  bool namingEnabled = yesNo(properties, "naming.enable", true, rtclog);
  std::vector<std::string> names;
  if (namingEnabled) {
    names = detail::expandNamingFormats(properties.getProperty("naming.formats"), properties,
                                        config.getProperty("manager.name"));
    properties.setProperty("naming.names", joined(names));
  }

  RTObject_impl* object = nullptr;
  try {
    object = factory->second.newFunc(&manager);
  } catch (const std::exception& e) {
    RTC_ERROR(("createComponent: the factory of %s threw: %s", args.typeName.c_str(), e.what()));
  } catch (...) {
    RTC_ERROR(("createComponent: the factory of %s threw", args.typeName.c_str()));
  }
  if (object == nullptr) return nullptr;

  object->impl().setProperties(properties);
  // Without parentheses RTC_ERROR is the return code, not the logging macro; it stays in place
  // when initialize() throws a CORBA exception.
  ReturnCode_t result = RTC_ERROR;
  try {
    result = object->impl().initialize();
  } catch (const CORBA::Exception& e) {
    RTC_ERROR(("createComponent: %s could not be served: %s", instanceName.c_str(), e._name()));
  }
  if (result != RTC_OK) {
    RTC_ERROR(("createComponent: %s did not initialize", instanceName.c_str()));
    // The object is not in the list yet, so no later finalization would reach it; it goes straight
    // to its own factory's delete function.
    destroy(object, factory->second.deleteFunc);
    return nullptr;
  }
  object->impl().startExecution();

  Component record{0, object, factory->second.deleteFunc, args.typeName, -1};
  // The token stays -1 without naming, which tells finalizeLocked() to skip the unbind.
  if (namingEnabled) record.namingToken = naming->bind(object->getObjRef(), names);
  {
    std::lock_guard<std::mutex> lock(componentsMutex);
    record.serial = nextSerial++;
    components.push_back(record);
  }
  RTC_INFO(("component %s created", instanceName.c_str()));
  return object;
}

// ---------------------------------------------------------------------------

Manager::Manager() : m_impl(new Impl(*this)) {}

Manager::~Manager() { shutdown(); }

Manager* Manager::init(int argc, char** argv) {
  std::lock_guard<std::mutex> lock(g_managerMutex);
  if (g_manager != nullptr) return g_manager;

  coil::Properties config;
  std::vector<std::string> orbArgs;
  std::vector<std::string> servers;
  const std::string program = detail::programName(argc > 0 ? argv[0] : nullptr);
  try {
    // Inside the try block because parsing can already fail: an unknown option before -h ends in
    // exit status 2 instead of the help.
    if (detail::helpRequested(argc, argv)) {
      const char* summary = detail::programSummary != nullptr ? detail::programSummary() : nullptr;
      std::fputs(detail::commandLineUsage(program, summary).c_str(), stdout);
      std::exit(0);
    }
    config = detail::loadManagerConfig(argc, argv);
    orbArgs = detail::orbArguments(config);
    servers = detail::nameServerAddresses(config);
  } catch (const detail::ConfigError& e) {
    exitWithConfigError(program, e);
  }
  Logger::configure(config);
  detail::PortSettings::configure(config);
  try {
    detail::OrbRuntime::instance().init(orbArgs);
  } catch (const detail::OrbStartError& e) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(),
                 detail::describeOrbStartFailure(e.failure(), config).c_str());
    std::exit(1);
  }

  Manager* manager = new Manager;
  Impl& impl = *manager->m_impl;
  impl.config = config;
  logConfigurationWarnings(config, impl.rtclog);
  impl.naming.reset(new detail::NamingBinder(
      program, servers, namingUpdateInterval(config, impl.rtclog),
      yesNo(config, "naming.update.rebind", false, impl.rtclog), namingCallTimeout(config)));
  // The handler only queues a shutdown. Running it here would destroy the ShutdownSignals object,
  // through releaseSignals(), from within its own callback.
  impl.signals.reset(new detail::ShutdownSignals([manager](int signo) {
    Logger& rtclog = manager->m_impl->rtclog;
    RTC_INFO(("%s received; shutting down", signo == SIGINT ? "SIGINT" : "SIGTERM"));
    manager->terminate();
  }));
  // Started once config and naming are in place, since runControl() uses both; a shutdown request
  // from an earlier signal is waiting in the queue.
  impl.control = std::thread([&impl] { impl.runControl(); });
  g_manager = manager;
  return manager;
}

Manager& Manager::instance() {
  std::lock_guard<std::mutex> lock(g_managerMutex);
  if (g_manager == nullptr) {
    std::fprintf(stderr, "RTC::Manager::instance() called before RTC::Manager::init()\n");
    std::abort();
  }
  return *g_manager;
}

void Manager::setModuleInitProc(ModuleInitProc proc) { m_impl->initProc = proc; }

bool Manager::activateManager() {
  {
    std::lock_guard<std::mutex> lock(m_impl->stateMutex);
    if (m_impl->state != Impl::State::Running) return false;
  }
  // Runs without stateMutex, because the procedure may create components and create() takes that
  // mutex. Components it creates are there for the preconnect step, and connections are tried
  // before the preactivation step.
  if (m_impl->initProc != nullptr) m_impl->initProc(this);
  detail::preconnectComponents(*this);
  detail::preactivateComponents(*this);
  return true;
}

void Manager::runManager(bool no_block) {
  if (no_block) return;
  {
    std::unique_lock<std::mutex> lock(m_impl->stateMutex);
    // Down is set after the clean-up, possibly by the control thread, which cannot join itself;
    // the join below then does it.
    m_impl->stateChanged.wait(lock, [this] { return m_impl->state == Impl::State::Down; });
  }
  m_impl->joinControl();
}

bool Manager::registerFactory(coil::Properties& profile, RtcNewFunc new_func,
                              RtcDeleteFunc delete_func) {
  std::string type = profile.getProperty("implementation_id");
  if (type.empty()) type = profile.getProperty("type_name");
  Logger& rtclog = m_impl->rtclog;
  if (type.empty() || new_func == nullptr || delete_func == nullptr) {
    RTC_ERROR(("registerFactory: the profile names no implementation_id, or a function is null"));
    return false;
  }
  std::lock_guard<std::mutex> lifecycle(m_impl->lifecycleMutex);
  if (m_impl->factories.count(type) != 0) {
    RTC_ERROR(("registerFactory: %s is registered already", type.c_str()));
    return false;
  }
  m_impl->factories[type] = Impl::Factory{profile, new_func, delete_func};
  return true;
}

RTObject_impl* Manager::createComponent(const char* comp_args) { return m_impl->create(comp_args); }

std::vector<RTObject_impl*> Manager::getComponents() {
  std::lock_guard<std::mutex> lock(m_impl->componentsMutex);
  std::vector<RTObject_impl*> objects;
  for (const Impl::Component& c : m_impl->components) objects.push_back(c.object);
  return objects;
}

void Manager::finalizeLater(RTObject_impl* component) {
  std::lock_guard<std::mutex> lock(m_impl->componentsMutex);
  for (const Impl::Component& c : m_impl->components) {
    if (c.object == component) {
      // Posts the serial rather than the pointer, which may be dead, or reused for a newer
      // component, when the control thread gets to it. A component not in the list is ignored.
      m_impl->post(Impl::Request{false, c.serial});
      return;
    }
  }
}

void Manager::shutdown() {
  // A callback cannot wait for its own execution context to stop.
  if (detail::insideComponentCallback()) {
    terminate();
    return;
  }
  {
    std::unique_lock<std::mutex> lock(m_impl->stateMutex);
    if (m_impl->state != Impl::State::Running) {
      // The control thread does not wait here; it goes back to runControl(), which returns once
      // stopControl() has been called.
      if (m_impl->onControlThread()) return;
      m_impl->stateChanged.wait(lock, [this] { return m_impl->state == Impl::State::Down; });
      // Released before the join: the control thread may itself be entering shutdown(), which
      // needs stateMutex, and would otherwise never finish.
      lock.unlock();
      m_impl->joinControl();
      return;
    }
    m_impl->state = Impl::State::ShuttingDown;
  }
  Logger& rtclog = m_impl->rtclog;
  RTC_INFO(("shutting down"));
  {
    std::lock_guard<std::mutex> lifecycle(m_impl->lifecycleMutex);
    for (;;) {
      Impl::Component last;
      {
        std::lock_guard<std::mutex> lock(m_impl->componentsMutex);
        if (m_impl->components.empty()) break;
        // Newest first. The record is copied and componentsMutex released, because
        // finalizeLocked() locks it again to erase the entry.
        last = m_impl->components.back();
      }
      m_impl->finalizeLocked(last);
    }
  }
  // Stopped only now, since each finalization above may still unbind a name; the ORB follows,
  // after the objects have been deactivated.
  if (m_impl->naming) m_impl->naming->stop();
  m_impl->stopControl();
  detail::OrbRuntime::instance().shutdown();
  // Before Down: a thread that waits for Down may be joining this one.
  m_impl->releaseSignals();
  RTC_INFO(("shut down"));
  {
    std::lock_guard<std::mutex> lock(m_impl->stateMutex);
    m_impl->state = Impl::State::Down;
  }
  m_impl->stateChanged.notify_all();
  m_impl->joinControl();
}

void Manager::terminate() { m_impl->post(Impl::Request{true, 0}); }

// Returns the live configuration, without a lock. create() copies it each time, so a change
// reaches components created later, while settings handed over in init(), such as the naming
// interval, stay as they were.
coil::Properties& Manager::getConfig() { return m_impl->config; }

}  // namespace RTC
