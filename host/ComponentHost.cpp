// Entry point, module initialisation and factory functions of a component
// program. Written once for both programs; the build supplies the program's
// own values: COMPONENT_HEADER, COMPONENT_CLASS, COMPONENT_INIT (the exported
// registration function), COMPONENT_TYPE_NAME and COMPONENT_DESCRIPTION.
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/Manager.h>

#include <cstdlib>
#include <iostream>

#include COMPONENT_HEADER

namespace {

// Key, value, key, value ..., closed by one empty string.
const char* componentSpec[] = {
    "implementation_id", COMPONENT_TYPE_NAME,
    "type_name",         COMPONENT_TYPE_NAME,
    "description",       COMPONENT_DESCRIPTION,
    "version",           "1.0.0",
    "vendor",            "VenderName",
    "category",          "Category",
    "activity_type",     "SPORADIC",
    "kind",              "DataFlowComponent",
    "max_instance",      "1",
    "language",          "C++",
    "lang_type",         "compile",
    ""};

RTC::RTObject_impl* createInstance(RTC::Manager* manager) {
  return new COMPONENT_CLASS(manager);
}

void deleteInstance(RTC::RTObject_impl* instance) {
  if (instance != nullptr) {
    delete instance;
  }
}

}  // namespace

extern "C" {

DLL_EXPORT void COMPONENT_INIT(RTC::Manager* manager) {
  coil::Properties profile(componentSpec, 0x7fffffff);
  manager->registerFactory(profile, createInstance, deleteInstance);
}

}

namespace {

void moduleInit(RTC::Manager* manager) {
  COMPONENT_INIT(manager);
  if (manager->createComponent(COMPONENT_TYPE_NAME) == nullptr) {
    std::cerr << "Component create failed." << std::endl;
    std::abort();
  }
}

}  // namespace

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(moduleInit);
  manager->activateManager();
  manager->runManager(false);
  return 0;
}
