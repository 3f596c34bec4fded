// Finding a component's ports over its CORBA reference, as tools do.
#ifndef TESTS_SUPPORT_COMPONENTPORTS_H
#define TESTS_SUPPORT_COMPONENTPORTS_H

#include <rtm/idl/RTC.hh>
#include <string>

namespace testing_support {

/// The port of `component` whose profile name is "<instance name>.<port>";
/// nil, with a test failure added, when there is none.
RTC::PortService_var portNamed(RTC::RTObject_ptr component, const std::string& port);

}  // namespace testing_support

#endif
