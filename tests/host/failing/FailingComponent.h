// A component whose initialisation fails, so that the manager cannot create
// it: the host's failure path.
#ifndef TESTS_HOST_FAILINGCOMPONENT_H
#define TESTS_HOST_FAILINGCOMPONENT_H

#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>

class FailingComponent : public RTC::DataFlowComponentBase {
 public:
  explicit FailingComponent(RTC::Manager* manager) : RTC::DataFlowComponentBase(manager) {}
  RTC::ReturnCode_t onInitialize() override { return RTC::RTC_ERROR; }
};

#endif
