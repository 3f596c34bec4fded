// The octets of an RTC::TimedString on the wire, as an OpenRTM-aist peer
// marshals and expects them: plain CDR from offset 0, no encapsulation, in
// the connection's byte order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/DataPortTesting.h"

namespace testing_support {
namespace {

using Octets = std::vector<unsigned char>;

// One row of the wire table, used in both directions: the OutPort test sends the text and time
// stamp and expects the octets, the InPort test puts the octets and expects the values back.
struct LayoutCase {
  const char* name;
  const char* endian;  // dataport.serializer.cdr.endian
  CORBA::ULong sec;
  CORBA::ULong nsec;
  std::string text;
  Octets octets;
};

// The string length counts the terminating NUL, so "abc" has length 4 and a sample of 4 + 4 + 4 +
// 4 = 16 octets, while "" still has length 1 and gives 13. With "little,big" the expected octets
// are little endian, so the first entry of the list decides. The UTF-8 row is one character in
// three octets, and its length is 4 because octets are counted.
const LayoutCase kLayouts[] = {
    {"abc_little",
     "little",
     0x01020304,
     5,
     "abc",
     {0x04, 0x03, 0x02, 0x01, 0x05, 0, 0, 0, 0x04, 0, 0, 0, 'a', 'b', 'c', 0}},
    {"abc_big",
     "big",
     0x01020304,
     5,
     "abc",
     {0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0x05, 0, 0, 0, 0x04, 'a', 'b', 'c', 0}},
    {"empty_string",
     "little,big",
     0x01020304,
     5,
     "",
     {0x04, 0x03, 0x02, 0x01, 0x05, 0, 0, 0, 0x01, 0, 0, 0, 0}},
    {"utf8_verbatim",
     "little",
     0,
     0,
     "\xe3\x81\x82",
     {0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0, 0, 0, 0xe3, 0x81, 0x82, 0}},
};

class CdrLayoutTest : public ::testing::TestWithParam<LayoutCase> {
 protected:
  static void SetUpTestSuite() { startLoopbackOrb(); }
};

TEST_P(CdrLayoutTest, OutPortSendsTheseOctets) {
  const LayoutCase& layout = GetParam();
  RTC::TimedString value;
  // The port is bound to value and write() takes no argument, so what is assigned to value just
  // before the call is what goes out.
  RTC::OutPort<RTC::TimedString> out("out", value);
  out.setOwner(RTC::RTObject::_nil(), "Sender0");
  PortableServer::Servant_var<RecordingInPort> receiver(new RecordingInPort);
  // The OutPort is the only port in the profile. The recorder's reference goes in as inport_ior,
  // so the push reaches the recorder without an InPort taking part.
  RTC::ConnectorProfile profile =
      soloProfile(out.getPortRef(), "layout",
                  {{"dataport.serializer.cdr.endian", layout.endian},
                   {"dataport.corba_cdr.inport_ior", receiver->activate()}});
  ASSERT_EQ(out.getPortRef()->notify_connect(profile), RTC::RTC_OK);

  value = timedString(layout.text, layout.sec, layout.nsec);
  ASSERT_TRUE(out.write());
  // ElementsAre with one element also checks the number of samples: a second push would fail here
  // just as a wrong octet would.
  EXPECT_THAT(receiver->samples(), ::testing::ElementsAre(layout.octets));
  receiver->deactivate();
}

TEST_P(CdrLayoutTest, InPortReadsTheseOctets) {
  const LayoutCase& layout = GetParam();
  // No row of the table has this text, so the comparison at the end can hold only if read() has
  // replaced the value.
  RTC::TimedString value = timedString("untouched");
  RTC::InPort<RTC::TimedString> in("in", value);
  in.setOwner(RTC::RTObject::_nil(), "Receiver0");
  RTC::ConnectorProfile profile =
      soloProfile(in.getPortRef(), "layout", {{"dataport.serializer.cdr.endian", layout.endian}});
  ASSERT_EQ(in.getPortRef()->notify_connect(profile), RTC::RTC_OK);

  // The test did not set inport_ior itself. notify_connect() has added it to the profile, so this
  // lookup has to come after the connect.
  CORBA::Object_var object = RTC::detail::OrbRuntime::instance().orb()->string_to_object(
      RTC::detail::stringEntry(profile.properties, "dataport.corba_cdr.inport_ior").c_str());
  OpenRTM::InPortCdr_var inport = OpenRTM::InPortCdr::_narrow(object.in());
  ASSERT_FALSE(CORBA::is_nil(inport.in()));
  OpenRTM::CdrData data;
  // A new sequence has length 0, so it must be sized before the octets are copied into its buffer.
  data.length(static_cast<CORBA::ULong>(layout.octets.size()));
  std::copy(layout.octets.begin(), layout.octets.end(), data.get_buffer());
  ASSERT_EQ(inport->put(data), OpenRTM::PORT_OK);

  ASSERT_TRUE(in.read());
  // A mistaken byte order shows here: the big endian octets 01 02 03 04 would come out as
  // 0x04030201 instead of 0x01020304.
  EXPECT_EQ(value.tm.sec, layout.sec);
  EXPECT_EQ(value.tm.nsec, layout.nsec);
  EXPECT_EQ(std::string(value.data.in()), layout.text);
}

// The row's name becomes the end of the test name, as in InPortReadsTheseOctets/abc_big.
// GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(TimedString, CdrLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                           return std::string(info.param.name);
                         });

struct MalformedCase {
  const char* name;
  Octets octets;
};

// tm = {1, 2}, then the string length and body.
Octets timedStringOctets(const Octets& rest) {
  // Both numbers are little endian and fill offsets 0 to 7, so rest begins at offset 8 with the
  // string length.
  Octets octets = {1, 0, 0, 0, 2, 0, 0, 0};
  for (unsigned char octet : rest) octets.push_back(octet);
  return octets;
}

// The first three samples end before the string length is complete. Length 0 is malformed because
// even an empty string counts its NUL. The two huge lengths sit at the signed and unsigned 32-bit
// limits, where adding an offset can wrap: 0xffffffff + 12 is 11 in 32 bits. "nul_inside" has the
// right length and a final NUL, but as a C string it would end after "ab".
const MalformedCase kMalformed[] = {
    {"no_octets", {}},
    {"three_octets", {1, 0, 0}},
    {"time_stamp_alone", timedStringOctets({})},
    {"length_zero", timedStringOctets({0, 0, 0, 0})},
    {"length_ten_body_three", timedStringOctets({10, 0, 0, 0, 'a', 'b', 0})},
    {"length_0x7fffffff", timedStringOctets({0xff, 0xff, 0xff, 0x7f, 'a', 0})},
    {"length_0xffffffff", timedStringOctets({0xff, 0xff, 0xff, 0xff, 'a', 0})},
    {"no_terminating_nul", timedStringOctets({3, 0, 0, 0, 'a', 'b', 'c'})},
    {"nul_inside", timedStringOctets({6, 0, 0, 0, 'a', 'b', 0, 'c', 'd', 0})},
};

class CdrLayoutMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

// Refused where it arrives: the sender hears PORT_ERROR (a failed write for
// an OpenRTM-aist OutPort too), the port never holds it, and the next sample
// is read as usual.
TEST_P(CdrLayoutMalformedTest, MalformedSampleIsRefusedOnArrival) {
  // This runs for each row, and the other suite calls it too, so startLoopbackOrb() must bear
  // being called again.
  startLoopbackOrb();
  RTC::TimedString value = timedString("before");
  RTC::InPort<RTC::TimedString> in("in", value);
  in.setOwner(RTC::RTObject::_nil(), "Receiver0");
  RTC::ConnectorProfile profile = soloProfile(in.getPortRef(), "malformed");
  ASSERT_EQ(in.getPortRef()->notify_connect(profile), RTC::RTC_OK);
  CORBA::Object_var object = RTC::detail::OrbRuntime::instance().orb()->string_to_object(
      RTC::detail::stringEntry(profile.properties, "dataport.corba_cdr.inport_ior").c_str());
  OpenRTM::InPortCdr_var inport = OpenRTM::InPortCdr::_narrow(object.in());
  // Sends raw octets straight to the port's CORBA object, with no OutPort in between that would
  // marshal them correctly. For an empty sample the length stays 0 and nothing is copied.
  const auto put = [&](const Octets& octets) {
    OpenRTM::CdrData data;
    data.length(static_cast<CORBA::ULong>(octets.size()));
    std::copy(octets.begin(), octets.end(), data.get_buffer());
    return inport->put(data);
  };

  EXPECT_EQ(put(GetParam().octets), OpenRTM::PORT_ERROR);
  EXPECT_FALSE(in.isNew());
  EXPECT_FALSE(in.read());
  EXPECT_STREQ(value.data.in(), "before");

  // Octets after a whole sample are no fault.
  ASSERT_EQ(put(timedStringOctets({3, 0, 0, 0, 'o', 'k', 0, 0xee})), OpenRTM::PORT_OK);
  // True before the one read() and false after it: exactly one sample was waiting, so the refused
  // one left nothing in the buffer.
  ASSERT_TRUE(in.isNew());
  ASSERT_TRUE(in.read());
  EXPECT_EQ(value.tm.sec, 1u);
  EXPECT_STREQ(value.data.in(), "ok");
  EXPECT_FALSE(in.isNew());
  in.deactivatePort();
}

INSTANTIATE_TEST_SUITE_P(Octets, CdrLayoutMalformedTest, ::testing::ValuesIn(kMalformed),
                         [](const ::testing::TestParamInfo<MalformedCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace testing_support
