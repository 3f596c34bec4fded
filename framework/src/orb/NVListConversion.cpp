/*
 * Copies a property set into an SDO name/value list sized once up front, slot i taking the i-th
 * key and its value.
 */
#include "orb/NVListConversion.h"

namespace RTC {
namespace detail {

SDOPackage::NVList toNVList(const coil::Properties& properties) {
  std::vector<std::string> keys = properties.propertyNames();
  SDOPackage::NVList list;
  list.length(static_cast<CORBA::ULong>(keys.size()));
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    list[i].name = keys[i].c_str();
    list[i].value <<= properties.getProperty(keys[i]).c_str();
  }
  return list;
}

}  // namespace detail
}  // namespace RTC
