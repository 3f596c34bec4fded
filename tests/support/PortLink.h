// Connecting data ports in tests the way the command-line tools do: the
// connector profile carries push / corba_cdr / flush (so that write() has
// delivered when it returns) and the first port's data type, and connect is
// called on the first port.
#ifndef TESTS_SUPPORT_PORTLINK_H
#define TESTS_SUPPORT_PORTLINK_H

#include <rtm/idl/RTC.hh>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

using PropertyList = std::vector<std::pair<std::string, std::string>>;

/// A connector profile for ports {first, second}: `extraProperties` first,
/// then dataport.dataflow_type=push, dataport.interface_type=corba_cdr,
/// dataport.subscription_type=flush and dataport.data_type (from `first`'s
/// profile) unless `extraProperties` already holds that key. Empty connector id.
/// Throws std::runtime_error when `first` has no dataport.data_type.
RTC::ConnectorProfile connectorProfile(RTC::PortService_ptr first, RTC::PortService_ptr second,
                                       const PropertyList& extraProperties = {});

/// Connects `first` to `second` with connectorProfile(...) by calling
/// first->connect and returns the connector id. Throws std::runtime_error
/// naming the return code when connect does not answer RTC_OK.
std::string connectPorts(RTC::PortService_ptr first, RTC::PortService_ptr second,
                         const PropertyList& extraProperties = {});

/// port->disconnect(id); throws std::runtime_error naming the return code
/// when it does not answer RTC_OK.
void disconnectPorts(RTC::PortService_ptr port, const std::string& id);

/// The string value of `name` in `properties`, or "" when it is missing or
/// not a string.
std::string stringProperty(const SDOPackage::NVList& properties, const std::string& name);

}  // namespace testing_support

#endif
