// RTC::Manager: the one manager of a component process.
//
// init() reads the command line and configuration and starts the ORB;
// activateManager() calls the module init procedure, which registers
// factories and creates components; runManager() serves until shutdown().
// SIGINT and SIGTERM shut the manager down in order.
#ifndef RTM_MANAGER_H
#define RTM_MANAGER_H

#include <rtm/Factory.h>
#include <rtm/RTC.h>
#include <rtm/SystemLogger.h>

#include <memory>
#include <string>
#include <vector>

namespace RTC {

class RTObject_impl;

class Manager {
 public:
  typedef void (*ModuleInitProc)(Manager* manager);

  /// Creates the manager from the command line (options "af:io:p:d"); a
  /// second call returns the same manager. Exits with status 1 and a clear
  /// message on a bad option or a missing -f file.
  static Manager* init(int argc, char** argv);
  /// The manager made by init(). REQUIRES: init() has been called.
  static Manager& instance();

  void setModuleInitProc(ModuleInitProc proc);
  /// Calls the module init procedure; false when the manager cannot start.
  bool activateManager();
  /// Serves until shutdown(); with no_block it returns at once.
  void runManager(bool no_block = false);

  bool registerFactory(coil::Properties& profile, RtcNewFunc new_func, RtcDeleteFunc delete_func);
  /// "TypeName" or "TypeName?instance_name=NAME"; null on failure.
  RTObject_impl* createComponent(const char* comp_args);
  /// Components made by this manager and not yet finalized.
  std::vector<RTObject_impl*> getComponents();

  /// Finalizes every component, shuts the ORB down and makes runManager return.
  void shutdown();
  /// Asks for shutdown from any thread, without waiting for it.
  void terminate();

  /// The merged configuration (defaults < file < -o).
  coil::Properties& getConfig();

  /// Framework use: finalizes `component` soon on the manager's own thread
  /// and returns at once (exit() over CORBA replies before the teardown).
  /// With manager.shutdown_on_nortcs YES the manager shuts down once no
  /// component is left. Does nothing for a component it does not hold.
  void finalizeLater(RTObject_impl* component);

  ~Manager();

 private:
  Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  struct Impl;
  std::unique_ptr<Impl> m_impl;
  friend class RTObject_impl;
};

}  // namespace RTC

#endif
