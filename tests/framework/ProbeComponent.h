// In-process test pieces: one manager per test program (naming off, the
// manager stays up when its last component ends) and a component that
// records its callbacks and answers what the test tells it to.
#ifndef TESTS_FRAMEWORK_PROBECOMPONENT_H
#define TESTS_FRAMEWORK_PROBECOMPONENT_H

#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>
#include <rtm/idl/BasicDataTypeSkel.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ComponentTypes.h"
#include "support/InProcessManager.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace probe {

enum Callback {
  Initialize,
  Finalize,
  Activated,
  Deactivated,
  Execute,
  Aborting,
  Error,
  Reset,
  StateUpdate,
  RateChanged,
  Startup,
  Shutdown,
  CallbackCount
};

class ProbeComponent : public RTC::DataFlowComponentBase {
 public:
  explicit ProbeComponent(RTC::Manager* manager) : RTC::DataFlowComponentBase(manager) {
    for (auto& result : results) result = RTC::RTC_OK;
    for (auto& count : counts) count = 0;
  }
  ~ProbeComponent() override { ++destroyed(); }

  /// Destructions of any ProbeComponent so far.
  static std::atomic<int>& destroyed() {
    static std::atomic<int> count{0};
    return count;
  }

  std::atomic<RTC::ReturnCode_t> results[CallbackCount];
  std::atomic<int> counts[CallbackCount];
  std::atomic<int> executeDelayMs{0};    // how long onExecute takes
  std::atomic<int> delayedExecutes{-1};  // how many onExecute calls take it; -1: all
  std::atomic<int> activateDelayMs{0};
  std::atomic<bool> overlapped{false};  // two callbacks ran at once
  std::atomic<std::thread::id> activatedOn{};
  std::atomic<int> deactivationsAtFinalize{-1};  // counts[Deactivated] in onFinalize
  std::atomic<int> executesAfterFinalize{0};
  std::mutex timesMutex;
  std::vector<std::chrono::steady_clock::time_point> executeStarts;

  RTC::ReturnCode_t onInitialize() override { return record(Initialize); }
  RTC::ReturnCode_t onFinalize() override {
    deactivationsAtFinalize = counts[Deactivated].load();
    return record(Finalize);
  }
  RTC::ReturnCode_t onStartup(RTC::UniqueId) override { return record(Startup); }
  RTC::ReturnCode_t onShutdown(RTC::UniqueId) override { return record(Shutdown); }
  RTC::ReturnCode_t onActivated(RTC::UniqueId) override {
    activatedOn = std::this_thread::get_id();
    std::this_thread::sleep_for(std::chrono::milliseconds(activateDelayMs.load()));
    return record(Activated);
  }
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId) override { return record(Deactivated); }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    if (counts[Finalize] > 0) ++executesAfterFinalize;
    {
      std::lock_guard<std::mutex> lock(timesMutex);
      executeStarts.push_back(std::chrono::steady_clock::now());
    }
    const bool delayed = delayedExecutes.load() != 0;
    if (delayedExecutes.load() > 0) --delayedExecutes;
    return record(Execute, delayed ? executeDelayMs.load() : 0);
  }
  RTC::ReturnCode_t onAborting(RTC::UniqueId) override { return record(Aborting); }
  RTC::ReturnCode_t onError(RTC::UniqueId) override { return record(Error); }
  RTC::ReturnCode_t onReset(RTC::UniqueId) override { return record(Reset); }
  RTC::ReturnCode_t onStateUpdate(RTC::UniqueId) override { return record(StateUpdate); }
  RTC::ReturnCode_t onRateChanged(RTC::UniqueId) override { return record(RateChanged); }

  RTC::ExecutionContext_ptr context() { return m_context.in(); }
  /// Call after creation: keeps the owned context's reference.
  void keepContext() { m_context = getExecutionContext(0); }

 private:
  RTC::ReturnCode_t record(Callback callback, int delayMs = 0) {
    if (m_inside.fetch_add(1) != 0) overlapped = true;
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ++counts[callback];
    m_inside.fetch_sub(1);
    return results[callback].load();
  }

  std::atomic<int> m_inside{0};
  RTC::ExecutionContext_var m_context;
};

/// The manager of this test program, started on first use with naming off,
/// the manager kept up without components and the log in a temporary file.
inline RTC::Manager& testManager() {
  static testing_support::TempDir dir;
  static RTC::Manager* manager = [] {
    std::string config = dir.write("rtc.conf",
                                   "naming.enable: NO\n"
                                   "manager.shutdown_on_nortcs: NO\n"
                                   "corba.endpoints: 127.0.0.1:\n"
                                   "logger.log_level: DEBUG\n"
                                   "logger.file_name: " +
                                       dir.file("rtc.log") + "\n");
    return testing_support::startManager({"probe_test", "-f", config});
  }();
  return *manager;
}

/// Registers type `typeName` (once) with `extra` profile pairs.
inline void registerProbe(const std::string& typeName,
                          const std::map<std::string, std::string>& extra = {}) {
  coil::Properties profile;
  profile.setProperty("implementation_id", typeName);
  profile.setProperty("type_name", typeName);
  profile.setProperty("description", "probe component");
  profile.setProperty("version", "2.1.0");
  profile.setProperty("vendor", "ProbeVendor");
  profile.setProperty("category", "ProbeCategory");
  for (const auto& pair : extra) profile.setProperty(pair.first, pair.second);
  testing_support::registerComponentType<ProbeComponent>(testManager(), profile);
}

/// Creates a component from `args`; null on failure.
inline ProbeComponent* createProbe(const std::string& args) {
  auto* component = dynamic_cast<ProbeComponent*>(testManager().createComponent(args.c_str()));
  if (component != nullptr) component->keepContext();
  return component;
}

/// Finalizes `component` as exit() over CORBA does, and waits until it is
/// gone. Returns the answer of exit().
inline RTC::ReturnCode_t exitAndWait(ProbeComponent* component) {
  RTC::RTObject_var ref = RTC::RTObject::_duplicate(component->getObjRef());
  RTC::ReturnCode_t result = ref->exit();
  testing_support::waitFor([component] {
    auto all = testManager().getComponents();
    return std::find(all.begin(), all.end(), component) == all.end();
  });
  return result;
}

}  // namespace probe

#endif
