// PassThroughCharCodeSet puts the same octets into a stream as the code set
// it wraps, in every case it copies in one block and every case it hands on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/DataPortTesting.h"
#include "orb/PassThroughCharCodeSet.h"

namespace testing_support {
namespace {

using Octets = std::vector<unsigned char>;
using RTC::detail::PassThroughCharCodeSet;

Octets octetsOf(const cdrMemoryStream& stream) {
  const auto* begin = static_cast<const unsigned char*>(stream.bufPtr());
  return Octets(begin, begin + stream.bufSize());
}

// Alignment padding is whatever the buffer held: the streams compared here
// clear their buffers so that only marshalled octets can differ.
class ClearedStream : public cdrMemoryStream {
 public:
  ClearedStream() : cdrMemoryStream(0, true) {}
};

// A stream whose native char code set is ISO 8859-1, so strings are
// converted on their way to the UTF-8 transmission code set.
class Latin1NativeStream : public ClearedStream {
 public:
  Latin1NativeStream() { pd_ncs_c = omni::omniCodeSet::getNCS_C(omni::omniCodeSet::ID_8859_1); }
};

// Marshals the same values into a stream with its own code set and into one
// with the pass-through code set around it.
template <class Stream>
class StreamPair {
 public:
  explicit StreamPair(bool littleEndian) : m_codeSet(*m_passThrough.TCS_C()) {
    m_passThrough.TCS_C(&m_codeSet);
    m_plain.setByteSwapFlag(littleEndian);
    m_passThrough.setByteSwapFlag(littleEndian);
  }
  template <class Marshal>
  void marshal(Marshal marshal) {
    marshal(m_plain);
    marshal(m_passThrough);
  }
  Stream& plain() { return m_plain; }
  Stream& passThrough() { return m_passThrough; }

 private:
  Stream m_plain;
  Stream m_passThrough;
  PassThroughCharCodeSet m_codeSet;
};

struct StringCase {
  const char* name;
  std::string text;
  CORBA::ULong leadingOctets;  // marshalled first, so the length needs padding
};

std::string longText() {
  std::string text(1 << 20, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

class PassThroughStringTest : public ::testing::TestWithParam<StringCase> {
 protected:
  static void SetUpTestSuite() { startLoopbackOrb(); }
};

TEST_P(PassThroughStringTest, SameOctetsAndReadBackInBothByteOrders) {
  const StringCase& c = GetParam();
  for (bool littleEndian : {true, false}) {
    SCOPED_TRACE(littleEndian ? "little endian" : "big endian");
    StreamPair<ClearedStream> streams(littleEndian);
    streams.marshal([&](cdrStream& stream) {
      for (CORBA::ULong i = 0; i < c.leadingOctets; ++i) stream.marshalOctet(0x5a);
      stream.marshalString(c.text.c_str());
      CORBA::ULong(0x01020304) >>= stream;
    });
    ASSERT_EQ(octetsOf(streams.plain()), octetsOf(streams.passThrough()));

    cdrMemoryStream input(streams.passThrough().bufPtr(), streams.passThrough().bufSize());
    input.setByteSwapFlag(littleEndian);
    for (CORBA::ULong i = 0; i < c.leadingOctets; ++i) input.unmarshalOctet();
    CORBA::String_var back = input.unmarshalString();
    EXPECT_EQ(std::string(back.in()), c.text);
    CORBA::ULong after = 0;
    after <<= input;
    EXPECT_EQ(after, 0x01020304u);
  }
}

INSTANTIATE_TEST_SUITE_P(Strings, PassThroughStringTest,
                         ::testing::Values(StringCase{"empty", "", 0},
                                           StringCase{"ascii", "abc", 0},
                                           StringCase{"utf8", "\xe3\x81\x82\xc3\xa9z", 0},
                                           StringCase{"after_one_octet", "abc", 1},
                                           StringCase{"after_three_octets", "abcdefg", 3},
                                           StringCase{"one_mebibyte", longText(), 2}),
                         [](const ::testing::TestParamInfo<StringCase>& info) {
                           return std::string(info.param.name);
                         });

class PassThroughHandOnTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startLoopbackOrb(); }
};

TEST_F(PassThroughHandOnTest, BoundedStringsAreCheckedAsBefore) {
  StreamPair<ClearedStream> streams(true);
  streams.marshal([](cdrStream& stream) { stream.marshalString("abc", 3); });
  EXPECT_EQ(octetsOf(streams.plain()), octetsOf(streams.passThrough()));
  EXPECT_THROW(streams.passThrough().marshalString("abcd", 3), CORBA::MARSHAL);
}

TEST_F(PassThroughHandOnTest, CharsAndConvertedStringsAreTheWrappedCodeSets) {
  StreamPair<Latin1NativeStream> streams(true);
  streams.marshal([](cdrStream& stream) {
    stream.marshalChar('x');
    stream.marshalString("caf\xe9");  // é in ISO 8859-1, two octets in UTF-8
  });
  const Octets octets = octetsOf(streams.passThrough());
  EXPECT_EQ(octetsOf(streams.plain()), octets);
  const Octets utf8 = {'c', 'a', 'f', 0xc3, 0xa9, 0};
  ASSERT_GE(octets.size(), utf8.size());
  EXPECT_TRUE(std::equal(utf8.begin(), utf8.end(), octets.end() - utf8.size()));
}

// A code set that refuses strings holding 0xff, as a checking code set
// refuses malformed text.
class RefusingCodeSet : public PassThroughCharCodeSet {
 public:
  using PassThroughCharCodeSet::PassThroughCharCodeSet;
  CORBA::Boolean fastMarshalString(cdrStream& stream, NCS_C* ncs, CORBA::ULong bound,
                                   CORBA::ULong len, const char* s) override {
    if (std::strchr(s, '\xff') != nullptr) throw CORBA::DATA_CONVERSION(0, CORBA::COMPLETED_NO);
    return PassThroughCharCodeSet::fastMarshalString(stream, ncs, bound, len, s);
  }
};

TEST_F(PassThroughHandOnTest, StringsStayWithACodeSetThatChecksThem) {
  ClearedStream plain, checked;
  RefusingCodeSet refusing(*checked.TCS_C());
  PassThroughCharCodeSet passThrough(static_cast<omni::omniCodeSet::TCS_C&>(refusing));
  checked.TCS_C(&passThrough);
  EXPECT_THROW(checked.marshalString("a\xff"), CORBA::DATA_CONVERSION);
  checked.rewindPtrs();
  plain.marshalString("abc");
  checked.marshalString("abc");
  EXPECT_EQ(octetsOf(plain), octetsOf(checked));
}

}  // namespace
}  // namespace testing_support
