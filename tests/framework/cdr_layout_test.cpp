// The octets of an RTC::TimedString on the wire, as an OpenRTM-aist peer
// marshals and expects them: plain CDR from offset 0, no encapsulation, in
// the connection's byte order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DataPortTesting.h"

namespace testing_support {
namespace {

using Octets = std::vector<unsigned char>;

// One row of the layout table: a timestamp and text next to the exact octets that stand for them
// under one endian setting. Both CdrLayoutTest tests take the same rows, one turning the value
// into octets through an OutPort and the other turning the octets back through an InPort, so a
// changed row changes what is expected in both directions.
struct LayoutCase {
  const char* name;
  const char* endian;  // dataport.serializer.cdr.endian
  CORBA::ULong sec;
  CORBA::ULong nsec;
  std::string text;
  Octets octets;
};

// Each row is sec, nsec, a string length and the string, four octets for each number. The length
// counts the closing zero: "abc" gives 4 and 16 octets in all, and the empty string gives 1 and 13
// octets. Where the endian setting is the list "little,big", the expected octets are
// little-endian.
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
  // Runs once before the suite's first test, because the ports need a running ORB to have
  // references.
  static void SetUpTestSuite() { startLoopbackOrb(); }
};

TEST_P(CdrLayoutTest, OutPortSendsTheseOctets) {
  const LayoutCase& layout = GetParam();
  RTC::TimedString value;
  RTC::OutPort<RTC::TimedString> out("out", value);
  out.setOwner(RTC::RTObject::_nil(), "Sender0");
  PortableServer::Servant_var<RecordingInPort> receiver(new RecordingInPort);
  // The receiver is activated while the profile is built, as its reference must be in the profile
  // before notify_connect reads it.
  RTC::ConnectorProfile profile =
      soloProfile(out.getPortRef(), "layout",
                  {{"dataport.serializer.cdr.endian", layout.endian},
                   {"dataport.corba_cdr.inport_ior", receiver->activate()}});
  ASSERT_EQ(out.getPortRef()->notify_connect(profile), RTC::RTC_OK);

  // The port was constructed on this variable, so write() sends what is assigned here.
  value = timedString(layout.text, layout.sec, layout.nsec);
  ASSERT_TRUE(out.write());
  // ElementsAre with one element also checks that a single write() led to exactly one put.
  EXPECT_THAT(receiver->samples(), ::testing::ElementsAre(layout.octets));
  receiver->deactivate();
}

TEST_P(CdrLayoutTest, InPortReadsTheseOctets) {
  const LayoutCase& layout = GetParam();
  // The starting text differs from every row's text, so a read that left the variable alone would
  // fail the comparison below.
  RTC::TimedString value = timedString("untouched");
  RTC::InPort<RTC::TimedString> in("in", value);
  in.setOwner(RTC::RTObject::_nil(), "Receiver0");
  RTC::ConnectorProfile profile =
      soloProfile(in.getPortRef(), "layout", {{"dataport.serializer.cdr.endian", layout.endian}});
  ASSERT_EQ(in.getPortRef()->notify_connect(profile), RTC::RTC_OK);

  // The profile had no inport_ior before the connection; notify_connect added the InPort's own
  // reference to it.
  CORBA::Object_var object = RTC::detail::OrbRuntime::instance().orb()->string_to_object(
      RTC::detail::stringEntry(profile.properties, "dataport.corba_cdr.inport_ior").c_str());
  OpenRTM::InPortCdr_var inport = OpenRTM::InPortCdr::_narrow(object.in());
  ASSERT_FALSE(CORBA::is_nil(inport.in()));
  OpenRTM::CdrData data;
  data.length(static_cast<CORBA::ULong>(layout.octets.size()));
  std::copy(layout.octets.begin(), layout.octets.end(), data.get_buffer());
  ASSERT_EQ(inport->put(data), OpenRTM::PORT_OK);

  ASSERT_TRUE(in.read());
  EXPECT_EQ(value.tm.sec, layout.sec);
  EXPECT_EQ(value.tm.nsec, layout.nsec);
  EXPECT_EQ(std::string(value.data.in()), layout.text);
}

INSTANTIATE_TEST_SUITE_P(TimedString, CdrLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // made of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST(CdrLayoutMalformedTest, MalformedSampleIsDroppedAndTheNextOneIsRead) {
  startLoopbackOrb();
  RTC::TimedString value;
  RTC::InPort<RTC::TimedString> in("in", value);
  in.setOwner(RTC::RTObject::_nil(), "Receiver0");
  RTC::ConnectorProfile profile = soloProfile(in.getPortRef(), "malformed");
  ASSERT_EQ(in.getPortRef()->notify_connect(profile), RTC::RTC_OK);
  CORBA::Object_var object = RTC::detail::OrbRuntime::instance().orb()->string_to_object(
      RTC::detail::stringEntry(profile.properties, "dataport.corba_cdr.inport_ior").c_str());
  OpenRTM::InPortCdr_var inport = OpenRTM::InPortCdr::_narrow(object.in());

  // The first sample claims 0x7fffffff octets of string where two follow. The last is well formed:
  // sec 7, nsec 0 and length 3 for "ok" with its closing zero. The profile names no endian, and
  // these octets are little-endian.
  const Octets samples[] = {
      {1, 0, 0, 0, 2, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 'a', 0},  // string longer than the data
      {1, 0, 0, 0},                                              // truncated
      {},                                                        // empty
      {7, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, 'o', 'k', 0},
  };
  for (const Octets& octets : samples) {
    OpenRTM::CdrData data;
    data.length(static_cast<CORBA::ULong>(octets.size()));
    std::copy(octets.begin(), octets.end(), data.get_buffer());
    // Even a malformed sample is answered with PORT_OK; the failure shows at read(). All four are
    // put before the first read, so the port has to buffer them.
    ASSERT_EQ(inport->put(data), OpenRTM::PORT_OK);
  }
  // Each malformed sample uses up one read, which answers false, and the fourth read reaches the
  // good one.
  EXPECT_FALSE(in.read());
  EXPECT_FALSE(in.read());
  EXPECT_FALSE(in.read());
  ASSERT_TRUE(in.read());
  EXPECT_EQ(value.tm.sec, 7u);
  EXPECT_STREQ(value.data.in(), "ok");
  EXPECT_FALSE(in.isNew());
}

}  // namespace
}  // namespace testing_support
