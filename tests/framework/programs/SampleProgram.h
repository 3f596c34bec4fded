// Shared pieces of the sample test components: the digest both sides print,
// the monotonic clock they stamp lines with, and the manager start-up.
#ifndef TESTS_FRAMEWORK_PROGRAMS_SAMPLEPROGRAM_H
#define TESTS_FRAMEWORK_PROGRAMS_SAMPLEPROGRAM_H

#include <rtm/Manager.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

/// Starts the manager, registers `profile` with `Component`'s factory,
/// creates one instance and serves until shutdown.
template <class Component>
int runComponent(int argc, char** argv, const char* profile[]) {
  static const char** spec = profile;
  struct Module {
    static RTC::RTObject_impl* create(RTC::Manager* manager) { return new Component(manager); }
    static void destroy(RTC::RTObject_impl* component) { delete component; }
    static void init(RTC::Manager* manager) {
      coil::Properties properties(spec);
      manager->registerFactory(properties, create, destroy);
      if (manager->createComponent(properties.getProperty("type_name").c_str()) == nullptr) {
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
