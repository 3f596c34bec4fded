// A component that prints each of its callbacks as one line, for tests of the
// manager's life cycle in a process of its own.
//
// Environment:
//   LIFECYCLE_ACTIVATE=1  activate the component on its own context at start
//   LIFECYCLE_BLOCK=1     onExecute blocks until the context stops running,
//                         polling is_running() as a component waiting for
//                         input would
//   LIFECYCLE_BLOCK_ACTIVATED=1  onActivated blocks likewise
//   LIFECYCLE_NO_BLOCK=1  runManager(true), then shutdown(); prints the number
//                         of threads left beside those there before the
//                         manager, and waits for a signal
#include <dirent.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>
#include <rtm/idl/BasicDataTypeSkel.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "support/ComponentTypes.h"

namespace {

bool enabled(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::string(value) == "1";
}

class Lifecycle : public RTC::DataFlowComponentBase {
 public:
  explicit Lifecycle(RTC::Manager* manager) : RTC::DataFlowComponentBase(manager) {}
  ~Lifecycle() override { std::cout << "destroyed" << std::endl; }

  RTC::ReturnCode_t onInitialize() override {
    std::cout << "onInitialize " << getInstanceName() << std::endl;
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onActivated(RTC::UniqueId) override {
    std::cout << "onActivated" << std::endl;
    if (enabled("LIFECYCLE_BLOCK_ACTIVATED")) blockWhileRunning("onActivated");
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    if (!m_executed) std::cout << "onExecute" << std::endl;
    m_executed = true;
    if (enabled("LIFECYCLE_BLOCK")) blockWhileRunning("onExecute");
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId) override {
    std::cout << "onDeactivated" << std::endl;
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onFinalize() override {
    std::cout << "onFinalize" << std::endl;
    return RTC::RTC_OK;
  }

 private:
  void blockWhileRunning(const char* callback) {
    RTC::ExecutionContext_var context = getExecutionContext(0);
    while (context->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::cout << callback << " returned" << std::endl;
  }

  bool m_executed = false;
};

const char* lifecycleSpec[] = {"implementation_id",
                               "Lifecycle",
                               "type_name",
                               "Lifecycle",
                               "description",
                               "life cycle test component",
                               "version",
                               "1.0.0",
                               "vendor",
                               "test",
                               "category",
                               "test",
                               ""};

void moduleInit(RTC::Manager* manager) {
  testing_support::registerComponentType<Lifecycle>(*manager, coil::Properties(lifecycleSpec));
  RTC::RTObject_impl* component = manager->createComponent("Lifecycle");
  if (component == nullptr) {
    std::cerr << "Component create failed." << std::endl;
    std::exit(1);
  }
  if (enabled("LIFECYCLE_ACTIVATE")) {
    RTC::ExecutionContext_var context = component->getExecutionContext(0);
    RTC::ReturnCode_t result = context->activate_component(component->getObjRef());
    std::cout << "activate_component " << static_cast<int>(result) << std::endl;
  }
  std::cout << "ready" << std::endl;
}

int threadCount() {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  // A sanitizer's runtime may start a thread of its own with the first thread
  // a program starts; one started and joined here puts it in the baseline.
  std::thread([] {}).join();
  const int threadsBefore = threadCount();
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(moduleInit);
  manager->activateManager();
  if (enabled("LIFECYCLE_NO_BLOCK")) {
    manager->runManager(true);
    manager->shutdown();
    // The ORB's own threads end on their own and may take a moment to go.
    int left = threadCount() - threadsBefore;
    for (int wait = 0; wait < 100 && left > 0; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      left = threadCount() - threadsBefore;
    }
    std::cout << "threads left " << left << std::endl;
    for (;;) pause();
  }
  manager->runManager(false);
  std::cout << "runManager returned" << std::endl;
  return 0;
}
