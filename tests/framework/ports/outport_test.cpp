// OutPort semantics: what write() answers, which sample it sends, and what
// happens to a connection whose receiver refuses a sample or is gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "framework/DataPortTesting.h"
#include "support/PortLink.h"

namespace testing_support {
namespace {

// The samples are declared before the ports bound to them, so they are constructed first and
// destroyed last; reversing that order would leave a port with a reference to a dead variable.
class OutPortTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startLoopbackOrb(); }

  OutPortTest() {
    out.setOwner(RTC::RTObject::_nil(), "Sender0");
    in.setOwner(RTC::RTObject::_nil(), "Receiver0");
  }

  /// Connects `out` alone to `recorder`, marshalling in `endian`.
  void connectRecorder(RecordingInPort& recorder, const std::string& id,
                       const std::string& endian = "little") {
    // The profile lists `out` alone, so no InPort adds its address during the handshake. The test
    // puts the recorder's IOR in itself and calls notify_connect directly.
    RTC::ConnectorProfile profile =
        soloProfile(out.getPortRef(), id,
                    {{"dataport.serializer.cdr.endian", endian},
                     {"dataport.corba_cdr.inport_ior", recorder.activate()}});
    // A failed ASSERT leaves this helper only; the calling test goes on and fails at its own
    // checks.
    ASSERT_EQ(out.getPortRef()->notify_connect(profile), RTC::RTC_OK);
  }

  /// The InPortCdr object the receiver published for connection `id`.
  CORBA::Object_ptr publishedInPort(const std::string& id) {
    // The _var frees the profile on return. The object reference handed back belongs to the
    // caller, which is why the tests wrap it in a CORBA::Object_var.
    RTC::ConnectorProfile_var profile = out.getPortRef()->get_connector_profile(id.c_str());
    return RTC::detail::OrbRuntime::instance().orb()->string_to_object(
        RTC::detail::stringEntry(profile->properties, "dataport.corba_cdr.inport_ior").c_str());
  }

  std::size_t connectionCount(RTC::PortService_ptr port) {
    RTC::ConnectorProfileList_var list = port->get_connector_profiles();
    return list->length();
  }

  RTC::TimedString bound = timedString("bound");
  RTC::TimedString received;
  RTC::OutPort<RTC::TimedString> out{"out", bound};
  RTC::InPort<RTC::TimedString> in{"in", received};
};

TEST_F(OutPortTest, WriteWithoutConnectionIsFalse) {
  EXPECT_FALSE(out.write());
  RTC::TimedString other = timedString("other");
  EXPECT_FALSE(out.write(other));
}

TEST_F(OutPortTest, WriteSendsTheBoundVariableOrTheArgument) {
  connectPorts(out.getPortRef(), in.getPortRef());
  ASSERT_TRUE(out.write());
  RTC::TimedString argument = timedString("argument");
  ASSERT_TRUE(out.write(argument));
  // Both writes come before the first read, so the two samples wait in the InPort and must come
  // out oldest first.
  ASSERT_TRUE(in.read());
  EXPECT_STREQ(received.data.in(), "bound");
  ASSERT_TRUE(in.read());
  EXPECT_STREQ(received.data.in(), "argument");
}

TEST_F(OutPortTest, EveryConnectionGetsTheSampleInItsByteOrder) {
  PortableServer::Servant_var<RecordingInPort> little(new RecordingInPort);
  PortableServer::Servant_var<RecordingInPort> big(new RecordingInPort);
  connectRecorder(*little, "little", "little");
  connectRecorder(*big, "big", "big");
  bound = timedString("", 1, 0);
  ASSERT_TRUE(out.write());
  // Both arrays hold the same 13 bytes of content, three four-byte integers and one last byte. The
  // first integer is sec = 1: 1, 0, 0, 0 in little endian and 0, 0, 0, 1 in big endian.
  EXPECT_THAT(little->samples(), ::testing::ElementsAre(std::vector<unsigned char>{
                                     1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_THAT(big->samples(), ::testing::ElementsAre(std::vector<unsigned char>{0, 0, 0, 1, 0, 0, 0,
                                                                                0, 0, 0, 0, 1, 0}));
  little->deactivate();
  big->deactivate();
}

TEST_F(OutPortTest, RefusedSampleMakesWriteFalseButOtherConnectionsStillGetIt) {
  PortableServer::Servant_var<RecordingInPort> refusing(new RecordingInPort);
  // The answer is set before the connection exists. The recorder keeps the sample even though it
  // refuses it, so samples() below shows that the push did reach it.
  refusing->status = OpenRTM::BUFFER_FULL;
  connectRecorder(*refusing, "refusing");
  connectPorts(out.getPortRef(), in.getPortRef());
  EXPECT_FALSE(out.write());
  EXPECT_TRUE(in.read());
  EXPECT_EQ(refusing->samples().size(), 1u);
  EXPECT_EQ(connectionCount(out.getPortRef()), 2u) << "a refusal keeps the connection";
  refusing->deactivate();
}

TEST_F(OutPortTest, GoneReceiverMakesWriteFalseAndDropsTheConnection) {
  // Both rounds use the same two ports. The second connect works because the failed write has
  // removed the first connection on both sides.
  for (bool outPortFirst : {true, false}) {
    SCOPED_TRACE(outPortFirst ? "ports [out, in]" : "ports [in, out]");
    const std::string id = outPortFirst ? connectPorts(out.getPortRef(), in.getPortRef())
                                        : connectPorts(in.getPortRef(), out.getPortRef());
    // Only the InPortCdr object goes away. The InPort's own port object stays reachable, so `out`
    // can still tell it about the disconnect.
    vanish(CORBA::Object_var(publishedInPort(id)).in());

    EXPECT_FALSE(out.write());
    EXPECT_EQ(connectionCount(out.getPortRef()), 0u);
    EXPECT_EQ(connectionCount(in.getPortRef()), 0u) << "the InPort was told";
    EXPECT_FALSE(out.write());
  }
}

TEST_F(OutPortTest, WriteToAVanishedPortAndObjectDropsTheConnection) {
  // Here the port object vanishes too, so no one is left to notify. `out` has to drop its own
  // entry although telling the peer fails.
  auto peer = std::make_unique<RTC::InPort<RTC::TimedString>>("peer", received);
  peer->setOwner(RTC::RTObject::_nil(), "Peer0");
  const std::string id = connectPorts(peer->getPortRef(), out.getPortRef());
  vanish(CORBA::Object_var(publishedInPort(id)).in());
  vanish(peer->getPortRef());
  EXPECT_FALSE(out.write());
  EXPECT_EQ(connectionCount(out.getPortRef()), 0u);
}

TEST(SetTimestampTest, SetsTheCurrentTime) {
  RTC::TimedString sample;
  const auto before = std::chrono::system_clock::now();
  RTC::setTimestamp(sample);
  const auto after = std::chrono::system_clock::now();
  const auto stamped = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(sample.tm.sec) + std::chrono::nanoseconds(sample.tm.nsec)));
  EXPECT_LT(sample.tm.nsec, 1000000000u);
  // The lower bound allows for a stamp coarser than the system clock. With `before` at 10.0000019
  // s, the cast gives 10.000001 s and the subtraction 10.000000 s. The upper bound needs no such
  // slack, since cutting off digits only moves a stamp back.
  EXPECT_GE(stamped, std::chrono::time_point_cast<std::chrono::microseconds>(before) -
                         std::chrono::microseconds(1));
  EXPECT_LE(stamped, after);
}

}  // namespace
}  // namespace testing_support
