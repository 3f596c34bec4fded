// Properties as the name/value lists profiles carry on the wire.
#ifndef FRAMEWORK_ORB_NVLISTCONVERSION_H
#define FRAMEWORK_ORB_NVLISTCONVERSION_H

#include <coil/Properties.h>
#include <rtm/idl/SDOPackageSkel.h>

namespace RTC {
namespace detail {

/// Every key of `properties` (values and defaults), in sorted order, each
/// value as a string any. Thread-safe for distinct `properties`.
SDOPackage::NVList toNVList(const coil::Properties& properties);

}  // namespace detail
}  // namespace RTC

#endif
