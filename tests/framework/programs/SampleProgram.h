// Shared pieces of the sample test components: the digest both sides print,
// the monotonic clock they stamp lines with, the lifecycle lines, and the
// manager start-up.
#ifndef TESTS_FRAMEWORK_PROGRAMS_SAMPLEPROGRAM_H
#define TESTS_FRAMEWORK_PROGRAMS_SAMPLEPROGRAM_H

#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "support/ComponentTypes.h"

namespace sample_program {

/// FNV-1a over the octets of `data`.
inline std::uint64_t digest(const char* data, std::size_t length) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= 1099511628211ull;
  }
  return hash;
}

/// CLOCK_MONOTONIC in nanoseconds: one clock for every process on the host,
/// so a sender's and a receiver's stamps can be subtracted.
inline long long monotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000ll + now.tv_nsec;
}

/// A component that prints "activated", "deactivated" and "finalized" as
/// those callbacks run.
class ReportingComponent : public RTC::DataFlowComponentBase {
 public:
  explicit ReportingComponent(RTC::Manager* manager) : RTC::DataFlowComponentBase(manager) {}

  RTC::ReturnCode_t onActivated(RTC::UniqueId) override {
    std::cout << "activated" << std::endl;
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId) override {
    std::cout << "deactivated" << std::endl;
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onFinalize() override {
    std::cout << "finalized" << std::endl;
    return RTC::RTC_OK;
  }
};

/// Starts the manager, registers `Component` as the periodic type `type`
/// (one instance at most, vendor "Quelvox", category "Test"), creates the
/// instance and serves until shutdown. Exits with status 1 when the
/// instance cannot be created.
template <class Component>
int runComponent(int argc, char** argv, const char* type, const char* description) {
  static coil::Properties profile;
  profile = testing_support::componentProfile(type, {{"description", description},
                                                     {"vendor", "Quelvox"},
                                                     {"category", "Test"},
                                                     {"activity_type", "PERIODIC"},
                                                     {"max_instance", "1"}});
  struct Module {
    static void init(RTC::Manager* manager) {
      testing_support::registerComponentType<Component>(*manager, profile);
      if (manager->createComponent(profile.getProperty("type_name").c_str()) == nullptr) {
        std::fprintf(stderr, "create failed\n");
        std::exit(1);
      }
    }
  };
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(Module::init);
  if (!manager->activateManager()) return 1;
  manager->runManager(false);
  return 0;
}

}  // namespace sample_program

#endif
