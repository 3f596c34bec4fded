// Finding the object a peer port published in a connector profile: a
// stringified reference under one key, else an object reference under
// another.
#ifndef FRAMEWORK_PORTS_PUBLISHEDOBJECT_H
#define FRAMEWORK_PORTS_PUBLISHEDOBJECT_H

#include <string>

#include "orb/OrbRuntime.h"
#include "ports/ConnectorProperties.h"
#include "ports/PeerCalls.h"

namespace RTC {
namespace detail {

/// `object` narrowed to Interface (duplicated); nil when it is nil or not
/// one. Narrowing may ask the object itself (_is_a).
template <class Interface>
typename Interface::_ptr_type narrowPeer(CORBA::Object_ptr object) {
  if (CORBA::is_nil(object)) return Interface::_nil();
  try {
    return Interface::_narrow(withCallTimeout(object));
  } catch (const CORBA::Exception&) {
    return Interface::_nil();
  }
}

/// The Interface object of `iorKey` (a string), else of `refKey` (an
/// object); nil when neither works.
template <class Interface>
typename Interface::_ptr_type publishedObject(const SDOPackage::NVList& properties,
                                              const char* iorKey, const char* refKey) {
  const std::string ior = stringEntry(properties, iorKey);
  if (!ior.empty()) {
    try {
      CORBA::Object_var object = OrbRuntime::instance().orb()->string_to_object(ior.c_str());
      typename Interface::_var_type narrowed = narrowPeer<Interface>(object.in());
      if (!CORBA::is_nil(narrowed.in())) return narrowed._retn();
    } catch (const CORBA::Exception&) {
      // A malformed IOR: fall back to the object reference.
    }
  }
  CORBA::Object_var object = objectEntry(properties, refKey);
  return narrowPeer<Interface>(object.in());
}

}  // namespace detail
}  // namespace RTC

#endif
