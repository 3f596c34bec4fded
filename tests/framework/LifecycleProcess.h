// The life-cycle test component in a process of its own, and name lookups in
// a test name server.
#ifndef TESTS_FRAMEWORK_LIFECYCLEPROCESS_H
#define TESTS_FRAMEWORK_LIFECYCLEPROCESS_H

#include <rtm/idl/RTCSkel.h>
#include <unistd.h>

#include <memory>
#include <omniORB4/Naming.hh>
#include <string>
#include <vector>

#include "orb/OrbRuntime.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace lifecycle {

/// The test's own ORB, listening on the loopback interface only.
inline CORBA::ORB_ptr orb() {
  RTC::detail::OrbRuntime::instance().init({"-ORBendPoint", "giop:tcp:127.0.0.1:"});
  return RTC::detail::OrbRuntime::instance().orb();
}

inline std::string hostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

/// "id.kind/id.kind" as a CosNaming name.
inline CosNaming::Name nameOf(const std::vector<std::pair<std::string, std::string>>& parts) {
  CosNaming::Name name;
  name.length(static_cast<CORBA::ULong>(parts.size()));
  for (CORBA::ULong i = 0; i < name.length(); ++i) {
    name[i].id = parts[i].first.c_str();
    name[i].kind = parts[i].second.c_str();
  }
  return name;
}

/// The object bound under `name` in the name server at `address`, or nil
/// when nothing is bound there.
inline CORBA::Object_ptr resolve(const std::string& address, const CosNaming::Name& name) {
  CORBA::Object_var object =
      orb()->string_to_object(("corbaloc::" + address + "/NameService").c_str());
  CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(object.in());
  try {
    return root->resolve(name);
  } catch (const CosNaming::NamingContext::NotFound&) {
    return CORBA::Object::_nil();
  }
}

/// The component bound as <host>.host_cxt/<instance>.rtc, or nil.
inline CORBA::Object_ptr resolveComponent(const std::string& address,
                                          const std::string& instance = "Lifecycle0") {
  return resolve(address, nameOf({{hostName(), "host_cxt"}, {instance, "rtc"}}));
}

/// lifecycle_component with its log in a temporary directory, the name
/// server at `nameServer`, `options` as further "-o" settings and
/// `environment` ("NAME=value") added.
class Process {
 public:
  Process(const std::string& nameServer, const std::vector<std::string>& options,
          const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv{std::string(TEST_PROGRAM_DIR) + "/lifecycle_component",
                                  "-f",
                                  m_dir.write("rtc.conf", ""),
                                  "-o",
                                  "corba.endpoints:127.0.0.1:",
                                  "-o",
                                  "corba.nameservers:" + nameServer,
                                  "-o",
                                  "logger.file_name:" + m_dir.file("rtc.log")};
    for (const std::string& option : options) {
      argv.push_back("-o");
      argv.push_back(option);
    }
    testing_support::ChildProcess::Options settings;
    settings.environment = environment;
    m_process = std::make_unique<testing_support::ChildProcess>(argv, settings);
  }

  testing_support::ChildProcess& operator*() { return *m_process; }
  testing_support::ChildProcess* operator->() { return m_process.get(); }
  std::string log() const { return testing_support::readFile(m_dir.file("rtc.log")); }

 private:
  testing_support::TempDir m_dir;
  std::unique_ptr<testing_support::ChildProcess> m_process;
};

}  // namespace lifecycle

#endif
