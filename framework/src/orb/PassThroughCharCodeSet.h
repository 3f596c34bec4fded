// A transmission code set for char and string data that marshals an
// unbounded string in one block when the native code set is the same code
// set, so the octets pass through unchanged. omniORB's own code set objects
// copy such a string octet by octet while they look for its end; the octets
// on the wire are the same either way. Every other case goes to the code set
// it wraps, and so does every string when that code set checks the octets
// of strings (omniORB's UTF-8 under -ORBvalidateUTF8 1).
//
// Stateless after construction, so one instance may serve several streams
// on several threads.
#ifndef FRAMEWORK_ORB_PASSTHROUGHCHARCODESET_H
#define FRAMEWORK_ORB_PASSTHROUGHCHARCODESET_H

#include <omniORB4/CORBA.h>
#include <omniORB4/codeSets.h>

namespace RTC {
namespace detail {

class PassThroughCharCodeSet : public omni::omniCodeSet::TCS_C {
 public:
  using UniChar = omni::omniCodeSet::UniChar;
  using NCS_C = omni::omniCodeSet::NCS_C;

  /// Takes the identity of `wrapped`, and finds out whether it checks the
  /// octets of strings. REQUIRES: `wrapped` outlives this.
  explicit PassThroughCharCodeSet(TCS_C& wrapped);
  PassThroughCharCodeSet(const PassThroughCharCodeSet&) = delete;
  PassThroughCharCodeSet& operator=(const PassThroughCharCodeSet&) = delete;

  void marshalChar(cdrStream& stream, UniChar uc) override;
  void marshalString(cdrStream& stream, CORBA::ULong bound, CORBA::ULong len,
                     const UniChar* us) override;
  UniChar unmarshalChar(cdrStream& stream) override;
  CORBA::ULong unmarshalString(cdrStream& stream, CORBA::ULong bound, UniChar*& us) override;

  CORBA::Boolean fastMarshalChar(cdrStream& stream, NCS_C* ncs, CORBA::Char c) override;
  /// The block copy: for an unbounded string when `ncs` is this code set.
  CORBA::Boolean fastMarshalString(cdrStream& stream, NCS_C* ncs, CORBA::ULong bound,
                                   CORBA::ULong len, const char* s) override;
  CORBA::Boolean fastUnmarshalChar(cdrStream& stream, NCS_C* ncs, CORBA::Char& c) override;
  CORBA::Boolean fastUnmarshalString(cdrStream& stream, NCS_C* ncs, CORBA::ULong bound,
                                     CORBA::ULong& length, char*& s) override;

 private:
  TCS_C& m_wrapped;
  const bool m_wrappedChecks;
};

}  // namespace detail
}  // namespace RTC

#endif
