// What stands behind an RTC::PortBase: its PortService object.
#ifndef FRAMEWORK_PORTS_PORTBASEIMPL_H
#define FRAMEWORK_PORTS_PORTBASEIMPL_H

#include <rtm/PortBase.h>

#include <string>

#include "ports/PortServiceServant.h"

namespace RTC {

struct PortBase::Impl {
  explicit Impl(const char* portName)
      : name(portName), servant(new detail::PortServiceServant(name)) {}

  const std::string name;
  PortableServer::Servant_var<detail::PortServiceServant> servant;
};

}  // namespace RTC

#endif
