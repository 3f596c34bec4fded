// The data type name a port reports: the IDL repository id of its sample type.
#ifndef RTM_DETAIL_DATATYPENAME_H
#define RTM_DETAIL_DATATYPENAME_H

#include <omniORB4/CORBA.h>

#include <string>

namespace RTC {
namespace detail {

/// "IDL:RTC/TimedString:1.0" for RTC::TimedString. REQUIRES: the stubs of
/// DataType were generated with Any support (omniidl -Wba).
template <class DataType>
std::string dataTypeName() {
  CORBA::Any any;
  any <<= DataType();
  CORBA::TypeCode_var type = any.type();
  return type->id();
}

}  // namespace detail
}  // namespace RTC

#endif
