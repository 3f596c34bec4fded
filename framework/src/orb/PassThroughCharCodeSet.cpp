/*
 * Forwards character and string marshalling to a wrapped omniORB code set, and takes over only in
 * fastMarshalString(), where it can write the length and the octets itself. The constructor probes
 * the wrapped code set once, and the stored result decides on each later call whether that
 * shortcut is open. Reading is forwarded in all cases, so only the sending side differs.
 */
#include "orb/PassThroughCharCodeSet.h"

#include <climits>
#include <cstring>

namespace RTC {
namespace detail {

namespace {

// True when `codeSet` refuses octets that are no text in it, as omniORB's
// UTF-8 code set does under -ORBvalidateUTF8 1.
bool checksStrings(omni::omniCodeSet::TCS_C& codeSet) {
  // The octet 0xFF occurs in no valid UTF-8 text, so a code set that checks strings throws while
  // marshalling it. The probe writes to a memory stream of its own and so touches no connection.
  cdrMemoryStream probe;
  probe.TCS_C(&codeSet);
  try {
    probe.marshalString("\xff");
  } catch (const CORBA::SystemException&) {
    return true;
  }
  return false;
}

}  // namespace

PassThroughCharCodeSet::PassThroughCharCodeSet(TCS_C& wrapped)
    : TCS_C(wrapped.id(), wrapped.name(), wrapped.kind(), wrapped.giopVersion()),
      m_wrapped(wrapped),
      m_wrappedChecks(checksStrings(wrapped)) {}

void PassThroughCharCodeSet::marshalChar(cdrStream& stream, UniChar uc) {
  m_wrapped.marshalChar(stream, uc);
}

void PassThroughCharCodeSet::marshalString(cdrStream& stream, CORBA::ULong bound, CORBA::ULong len,
                                           const UniChar* us) {
  m_wrapped.marshalString(stream, bound, len, us);
}

PassThroughCharCodeSet::UniChar PassThroughCharCodeSet::unmarshalChar(cdrStream& stream) {
  return m_wrapped.unmarshalChar(stream);
}

CORBA::ULong PassThroughCharCodeSet::unmarshalString(cdrStream& stream, CORBA::ULong bound,
                                                     UniChar*& us) {
  return m_wrapped.unmarshalString(stream, bound, us);
}

CORBA::Boolean PassThroughCharCodeSet::fastMarshalChar(cdrStream& stream, NCS_C* ncs,
                                                       CORBA::Char c) {
  return m_wrapped.fastMarshalChar(stream, ncs, c);
}

CORBA::Boolean PassThroughCharCodeSet::fastMarshalString(cdrStream& stream, NCS_C* ncs,
                                                         CORBA::ULong bound, CORBA::ULong len,
                                                         const char* s) {
  // Bounds, checks of the octets and conversions stay with omniORB.
  if (m_wrappedChecks || bound != 0 || s == nullptr || ncs == nullptr || ncs->id() != id()) {
    return m_wrapped.fastMarshalString(stream, ncs, bound, len, s);
  }
  // A len of 0 means the caller did not measure the string; an empty string also comes this way
  // and measures 0.
  const std::size_t length = len != 0 ? len : std::strlen(s);
  // put_octet_array() takes an int count that includes the null, so INT_MAX - 1 is the longest
  // string written here.
  if (length >= static_cast<std::size_t>(INT_MAX)) {
    return m_wrapped.fastMarshalString(stream, ncs, bound, len, s);
  }
  // A CDR string length counts the terminating null: "abc" is written as the number 4 followed by
  // four octets, the last taken from s itself.
  const CORBA::ULong withNull = static_cast<CORBA::ULong>(length + 1);
  withNull >>= stream;
  stream.put_octet_array(reinterpret_cast<const CORBA::Octet*>(s), static_cast<int>(withNull));
  return true;
}

CORBA::Boolean PassThroughCharCodeSet::fastUnmarshalChar(cdrStream& stream, NCS_C* ncs,
                                                         CORBA::Char& c) {
  return m_wrapped.fastUnmarshalChar(stream, ncs, c);
}

CORBA::Boolean PassThroughCharCodeSet::fastUnmarshalString(cdrStream& stream, NCS_C* ncs,
                                                           CORBA::ULong bound, CORBA::ULong& length,
                                                           char*& s) {
  return m_wrapped.fastUnmarshalString(stream, ncs, bound, length, s);
}

}  // namespace detail
}  // namespace RTC
