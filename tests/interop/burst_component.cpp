// A component with one OutPort "out" and one InPort "in" over
// RTC::TimedString, driven line by line on standard input, for comparing
// what a burst delivers through a connection of each kind. It builds on our
// layer and on the real framework alike.
//
//   burst_component TYPE MANAGER-ARGS...   registers TYPE, creates TYPE0 and
//                                          prints "started"
//
// Commands:
//   write N TAG  writes "TAG0" ... "TAG<N-1>" as fast as it can, then
//                prints "wrote N accepted K" (K: how many write() calls
//                answered true)
//   read         calls read() until it answers false, 40 times at most, and
//                prints "read" and each value that differs from the one
//                before it (a real InPort reads an empty buffer back as its
//                last value)
#include <rtm/idl/BasicDataTypeSkel.h>
// The type headers go first (see the framework's documentation).
#include <rtm/DataFlowComponentBase.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "ProbeProfile.h"

namespace {

std::string g_type;
RTC::RTObject_impl* g_component = nullptr;

class Burst : public RTC::DataFlowComponentBase {
 public:
  explicit Burst(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager), m_inPort("in", m_in), m_outPort("out", m_out) {}
  RTC::ReturnCode_t onInitialize() override {
    addInPort("in", m_inPort);
    addOutPort("out", m_outPort);
    return RTC::RTC_OK;
  }

  int write(int count, const std::string& tag) {
    int accepted = 0;
    for (int i = 0; i < count; ++i) {
      m_out.data = CORBA::string_dup((tag + std::to_string(i)).c_str());
      if (m_outPort.write()) ++accepted;
    }
    return accepted;
  }

  std::vector<std::string> read() {
    std::vector<std::string> values;
    for (int i = 0; i < 40 && m_inPort.read(); ++i) {
      const std::string value = m_in.data.in();
      if (values.empty() || values.back() != value) values.push_back(value);
    }
    return values;
  }

 private:
  RTC::TimedString m_in;
  RTC::TimedString m_out;
  RTC::InPort<RTC::TimedString> m_inPort;
  RTC::OutPort<RTC::TimedString> m_outPort;
};

RTC::RTObject_impl* createBurst(RTC::Manager* manager) { return new Burst(manager); }
void deleteBurst(RTC::RTObject_impl* component) { delete component; }

void moduleInit(RTC::Manager* manager) {
  coil::Properties profile = probeProfile(g_type, "burst probe");
  manager->registerFactory(profile, createBurst, deleteBurst);
  g_component = manager->createComponent(g_type.c_str());
}

// Serves the commands of standard input; at its end, shuts the manager down.
void serveCommands(RTC::Manager* manager, Burst* burst) {
  std::string command;
  while (std::cin >> command) {
    if (command == "write") {
      int count = 0;
      std::string tag;
      std::cin >> count >> tag;
      const int accepted = burst->write(count, tag);
      std::cout << "wrote " << count << " accepted " << accepted << std::endl;
    } else if (command == "read") {
      std::cout << "read";
      for (const auto& value : burst->read()) std::cout << " " << value;
      std::cout << std::endl;
    }
  }
  manager->terminate();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: burst_component TYPE MANAGER-ARGS..." << std::endl;
    return 2;
  }
  g_type = argv[1];
  argv[1] = argv[0];
  RTC::Manager* manager = RTC::Manager::init(argc - 1, argv + 1);
  manager->setModuleInitProc(moduleInit);
  manager->activateManager();
  Burst* burst = dynamic_cast<Burst*>(g_component);
  if (burst == nullptr) {
    std::cerr << "no component" << std::endl;
    return 1;
  }
  std::cout << "started" << std::endl;
  // The manager's signal handling ends the process (SIGINT) while a command
  // may still wait for input.
  std::thread(serveCommands, manager, burst).detach();
  manager->runManager(false);
  return 0;
}
