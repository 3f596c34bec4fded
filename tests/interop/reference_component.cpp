// A component of the real framework that declares no configuration
// parameters and has one InPort: what the suite compares our components'
// SDO answers with.
#include <rtm/idl/BasicDataTypeSkel.h>
// The type headers go first (see the framework's documentation).
#include <rtm/DataFlowComponentBase.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>

#include "ProbeProfile.h"

namespace {

class Reference : public RTC::DataFlowComponentBase {
 public:
  explicit Reference(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager), m_inPort("in", m_sample) {}
  RTC::ReturnCode_t onInitialize() override {
    addInPort("in", m_inPort);
    return RTC::RTC_OK;
  }

 private:
  RTC::TimedString m_sample;
  RTC::InPort<RTC::TimedString> m_inPort;
};

void moduleInit(RTC::Manager* manager) {
  coil::Properties profile = probeProfile("Reference", "interop reference");
  manager->registerFactory(profile, RTC::Create<Reference>, RTC::Delete<Reference>);
  manager->createComponent("Reference");
}

}  // namespace

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(moduleInit);
  manager->activateManager();
  manager->runManager(false);
  return 0;
}
