// The connect / disconnect handshake between data ports through real CORBA
// references, in both port orders and from either port, with the return
// codes of bad connector properties and the clean-up of vanished peers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "framework/DataPortTesting.h"
#include "ports/PortSettings.h"
#include "support/PortLink.h"
#include "support/WaitFor.h"

namespace testing_support {
namespace {

using ::testing::Contains;
using ::testing::Pair;

// Keeps the list's order and any repeated name, so a property that is listed twice shows up in a
// comparison, where a map would hide it.
std::vector<std::pair<std::string, std::string>> stringProperties(const SDOPackage::NVList& list) {
  std::vector<std::pair<std::string, std::string>> result;
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    const char* value = nullptr;
    // Extracting a string from an Any leaves the memory with the Any. The text is therefore copied
    // into the result and not freed here. An entry of another type leaves `value` null, is
    // reported and is skipped.
    EXPECT_TRUE(list[i].value >>= value) << list[i].name.in() << " is not a string";
    if (value != nullptr) result.emplace_back(list[i].name.in(), value);
  }
  return result;
}

// Asking is not a passive look: a port drops connections whose peer port has vanished when it
// serves this list, and VanishedPeerIsDroppedWhenTheProfileIsServed relies on that. The ids are
// copied because the _var frees the list on return.
std::vector<std::string> connectorIds(RTC::PortService_ptr port) {
  RTC::ConnectorProfileList_var list = port->get_connector_profiles();
  std::vector<std::string> ids;
  for (CORBA::ULong i = 0; i < list->length(); ++i) ids.push_back(list[i].connector_id.in());
  return ids;
}

// Members are constructed in declaration order, so `sent` and `received` exist before the ports
// that refer to them and outlive them. Each test gets a new pair of unconnected ports.
class PortConnectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startLoopbackOrb(); }

  PortConnectionTest() : out("out", sent), in("in", received) {
    out.setOwner(RTC::RTObject::_nil(), "Sender0");
    in.setOwner(RTC::RTObject::_nil(), "Receiver0");
  }

  // These references are borrowed from the ports. Code that stores one in a profile must pass it
  // through _duplicate first, because the profile releases what it holds.
  RTC::PortService_ptr outRef() { return out.getPortRef(); }
  RTC::PortService_ptr inRef() { return in.getPortRef(); }

  // Writes `text` and reads it back through the connection.
  bool delivers(const std::string& text) {
    sent = timedString(text);
    // read() takes the oldest waiting sample, so the InPort must be empty beforehand. With "a"
    // still unread, delivers("b") would read "a" and answer false.
    if (!out.write() || !in.read()) return false;
    return text == received.data.in();
  }

  RTC::TimedString sent;
  RTC::TimedString received;
  RTC::OutPort<RTC::TimedString> out;
  RTC::InPort<RTC::TimedString> in;
};

TEST_F(PortConnectionTest, ProfilesCarryNameReferenceAndStringProperties) {
  RTC::PortProfile_var outProfile = outRef()->get_port_profile();
  EXPECT_STREQ(outProfile->name.in(), "Sender0.out");
  EXPECT_EQ(outProfile->interfaces.length(), 0u);
  // Two references to one object may be different pointers, so they are compared by the object
  // they denote.
  EXPECT_TRUE(outProfile->port_ref->_is_equivalent(outRef()));
  EXPECT_EQ(outProfile->connector_profiles.length(), 0u);
  // The match ignores order but is exact: a missing property fails it, and so does an additional
  // one.
  EXPECT_THAT(
      stringProperties(outProfile->properties),
      ::testing::UnorderedElementsAre(Pair("port.port_type", "DataOutPort"),
                                      Pair("dataport.data_type", "IDL:RTC/TimedString:1.0"),
                                      Pair("dataport.subscription_type", "flush,new,periodic"),
                                      Pair("dataport.dataflow_type", "push,pull"),
                                      Pair("dataport.interface_type", "corba_cdr")));

  RTC::PortProfile_var inProfile = inRef()->get_port_profile();
  EXPECT_STREQ(inProfile->name.in(), "Receiver0.in");
  EXPECT_TRUE(inProfile->port_ref->_is_equivalent(inRef()));
  EXPECT_THAT(stringProperties(inProfile->properties),
              ::testing::UnorderedElementsAre(Pair("port.port_type", "DataInPort"),
                                              Pair("dataport.data_type", "IDL:RTC/TimedString:1.0"),
                                              Pair("dataport.subscription_type", "Any"),
                                              Pair("dataport.dataflow_type", "push,pull"),
                                              Pair("dataport.interface_type", "corba_cdr")));
}

struct ConnectOrder {
  const char* name;
  bool outPortFirst;  // ports = [out, in] or [in, out]
  // The position counts here, not the kind of port: with outPortFirst false and callOnFirst true,
  // connect runs on the InPort.
  bool callOnFirst;   // connect called on ports[0] or on ports[1]
};

class ConnectOrderTest : public PortConnectionTest,
                         public ::testing::WithParamInterface<ConnectOrder> {};

TEST_P(ConnectOrderTest, ConnectsAndBothPortsStoreTheFinalProfile) {
  const ConnectOrder& order = GetParam();
  // For InOutOnOut, `first` is the InPort, `second` the OutPort, and `called` is `second`. The
  // handshake then starts at a port that is not at the head of the list.
  RTC::PortService_ptr first = order.outPortFirst ? outRef() : inRef();
  RTC::PortService_ptr second = order.outPortFirst ? inRef() : outRef();
  RTC::ConnectorProfile profile = connectorProfile(first, second);
  RTC::PortService_ptr called = order.callOnFirst ? first : second;
  // connect takes the profile as an inout argument, so the generated id and the properties the
  // ports added are in `profile` afterwards.
  ASSERT_EQ(called->connect(profile), RTC::RTC_OK);

  const std::string id = profile.connector_id.in();
  // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters.
  EXPECT_EQ(id.size(), 36u) << "a generated UUID";
  EXPECT_THAT(RTC::detail::stringEntry(profile.properties, "dataport.corba_cdr.inport_ior"),
              ::testing::StartsWith("IOR:"));
  EXPECT_EQ(RTC::detail::stringEntry(profile.properties, "dataport.serializer.cdr.endian"),
            "little,big");
  for (RTC::PortService_ptr port : {outRef(), inRef()}) {
    RTC::ConnectorProfileList_var stored = port->get_connector_profiles();
    // An ASSERT, since stored[0] below must not be reached with an empty list.
    ASSERT_EQ(stored->length(), 1u);
    EXPECT_EQ(id, stored[0].connector_id.in());
    EXPECT_EQ(stored[0].ports.length(), 2u);
  }
  // The OutPort's copy holds what the InPort published, whichever came first.
  RTC::ConnectorProfile_var outCopy = outRef()->get_connector_profile(id.c_str());
  EXPECT_FALSE(
      RTC::detail::stringEntry(outCopy->properties, "dataport.corba_cdr.inport_ior").empty());

  EXPECT_TRUE(delivers("first"));
  EXPECT_TRUE(delivers("second"));
}

INSTANTIATE_TEST_SUITE_P(Orders, ConnectOrderTest,
                         ::testing::Values(ConnectOrder{"OutInOnOut", true, true},
                                           ConnectOrder{"OutInOnIn", true, false},
                                           ConnectOrder{"InOutOnIn", false, true},
                                           ConnectOrder{"InOutOnOut", false, false}),
                         [](const ::testing::TestParamInfo<ConnectOrder>& info) {
                           // The name becomes part of the test's name, which GoogleTest limits to
                           // letters, digits and underscores and requires to be unique within the
                           // suite.
                           return std::string(info.param.name);
                         });

// As the real framework's ports do, neither port compares dataport.data_type
// with its own: tools check it before they connect, and a sample that does
// not decode is refused when it arrives.
TEST_F(PortConnectionTest, ForeignDataTypeIsAccepted) {
  for (const char* type : {"IDL:RTC/TimedLong:1.0", "garbage", ""}) {
    for (bool outPortFirst : {true, false}) {
      SCOPED_TRACE(std::string(type) + (outPortFirst ? ", ports [out, in]" : ", ports [in, out]"));
      const PropertyList properties = {{"dataport.data_type", type}};
      const std::string id = outPortFirst ? connectPorts(outRef(), inRef(), properties)
                                          : connectPorts(inRef(), outRef(), properties);
      // Only the property is foreign. Both ports still handle TimedString, so the sample decodes
      // as usual.
      EXPECT_TRUE(delivers(type));
      // Without this the next round's connect would be refused as a second connection between the
      // same two ports.
      disconnectPorts(outRef(), id);
    }
  }
}

TEST_F(PortConnectionTest, GivenConnectorIdIsKeptAndCannotBeUsedTwice) {
  RTC::ConnectorProfile profile = connectorProfile(outRef(), inRef());
  profile.connector_id = "my-connection";
  ASSERT_EQ(outRef()->connect(profile), RTC::RTC_OK);
  EXPECT_STREQ(profile.connector_id.in(), "my-connection");

  RTC::ConnectorProfile again = connectorProfile(outRef(), inRef());
  again.connector_id = "my-connection";
  EXPECT_EQ(outRef()->connect(again), RTC::PRECONDITION_NOT_MET);
  EXPECT_THAT(connectorIds(outRef()), ::testing::ElementsAre("my-connection"));
  EXPECT_THAT(connectorIds(inRef()), ::testing::ElementsAre("my-connection"));
}

TEST_F(PortConnectionTest, SecondConnectionBetweenTheSamePortsNeedsAllowDup) {
  const std::string first = connectPorts(outRef(), inRef());
  // The ports are listed in reverse and connect is called on the other port, so the check must
  // recognise the pair whatever the order.
  RTC::ConnectorProfile duplicate = connectorProfile(inRef(), outRef());
  EXPECT_EQ(inRef()->connect(duplicate), RTC::PRECONDITION_NOT_MET);
  EXPECT_THAT(connectorIds(outRef()), ::testing::ElementsAre(first));
  EXPECT_THAT(connectorIds(inRef()), ::testing::ElementsAre(first));

  const std::string second =
      connectPorts(outRef(), inRef(), {{"dataport.allow_dup_connection", "YES"}});
  EXPECT_THAT(connectorIds(outRef()), ::testing::UnorderedElementsAre(first, second));
  // Two connections lead from `out` to `in`, so one write stores the sample twice: two reads
  // succeed and the third finds nothing.
  sent = timedString("twice");
  ASSERT_TRUE(out.write());
  ASSERT_TRUE(in.read());
  ASSERT_TRUE(in.read());
  EXPECT_FALSE(in.read());
}

struct BadConnection {
  const char* name;
  PropertyList properties;
  RTC::ReturnCode_t expected;
};

class BadConnectionTest : public PortConnectionTest,
                          public ::testing::WithParamInterface<BadConnection> {};

// Running both orders puts either port at the head of the handshake. If the second port is the one
// that refuses, whatever the first has set up must be undone, which the two empty lists check.
TEST_P(BadConnectionTest, IsRefusedWithItsCodeAndLeavesNoConnection) {
  for (bool outPortFirst : {true, false}) {
    SCOPED_TRACE(outPortFirst ? "ports [out, in]" : "ports [in, out]");
    RTC::ConnectorProfile profile =
        outPortFirst ? connectorProfile(outRef(), inRef(), GetParam().properties)
                     : connectorProfile(inRef(), outRef(), GetParam().properties);
    EXPECT_EQ(profile.ports[0]->connect(profile), GetParam().expected);
    EXPECT_THAT(connectorIds(outRef()), ::testing::IsEmpty());
    EXPECT_THAT(connectorIds(inRef()), ::testing::IsEmpty());
  }
  // No half-made connection may remain through which a sample could leave.
  EXPECT_FALSE(out.write());
}

// The expected code follows the part of the profile that is wrong. Bad dataflow, interface and
// buffer values give BAD_PARAMETER, subscription and publisher values RTC_ERROR, an unknown byte
// order UNSUPPORTED, and a limit of zero PRECONDITION_NOT_MET. A value that matters only under
// another setting comes with that setting, as skip_count does with the push policy "skip".
INSTANTIATE_TEST_SUITE_P(
    Properties, BadConnectionTest,
    ::testing::Values(
        BadConnection{
            "UnknownDataflow", {{"dataport.dataflow_type", "sideways"}}, RTC::BAD_PARAMETER},
        BadConnection{
            "SharedMemory", {{"dataport.interface_type", "shared_memory"}}, RTC::BAD_PARAMETER},
        BadConnection{
            "BadEndian", {{"dataport.serializer.cdr.endian", "middle"}}, RTC::UNSUPPORTED},
        BadConnection{
            "UnknownSubscription", {{"dataport.subscription_type", "sometimes"}}, RTC::RTC_ERROR},
        BadConnection{"PeriodicWithoutPushRate",
                      {{"dataport.subscription_type", "periodic"}},
                      RTC::RTC_ERROR},
        BadConnection{
            "ZeroPushRate",
            {{"dataport.subscription_type", "periodic"}, {"dataport.publisher.push_rate", "0"}},
            RTC::RTC_ERROR},
        BadConnection{
            "UnknownPushPolicy",
            {{"dataport.subscription_type", "new"}, {"dataport.publisher.push_policy", "most"}},
            RTC::RTC_ERROR},
        BadConnection{"TextSkipCount",
                      {{"dataport.subscription_type", "new"},
                       {"dataport.publisher.push_policy", "skip"},
                       {"dataport.publisher.skip_count", "some"}},
                      RTC::RTC_ERROR},
        BadConnection{"PullWithZeroBufferLength",
                      {{"dataport.dataflow_type", "pull"}, {"dataport.buffer.length", "0"}},
                      RTC::BAD_PARAMETER},
        BadConnection{"ZeroBufferLength", {{"dataport.buffer.length", "0"}}, RTC::BAD_PARAMETER},
        BadConnection{
            "TextBufferLength", {{"dataport.inport.buffer.length", "many"}}, RTC::BAD_PARAMETER},
        BadConnection{"UnknownFullPolicy",
                      {{"dataport.buffer.write.full_policy", "sometimes"}},
                      RTC::BAD_PARAMETER},
        BadConnection{
            "NegativeWriteTimeout", {{"dataport.buffer.write.timeout", "-1"}}, RTC::BAD_PARAMETER},
        BadConnection{"NoFanIn", {{"dataport.inport.fan_in", "0"}}, RTC::PRECONDITION_NOT_MET},
        BadConnection{"NoFanOut", {{"dataport.outport.fan_out", "0"}}, RTC::PRECONDITION_NOT_MET}),
    [](const ::testing::TestParamInfo<BadConnection>& info) {
      return std::string(info.param.name);
    });

TEST_F(PortConnectionTest, ProfilesWithoutThisPortOrWithoutPortsAreRefused) {
  RTC::ConnectorProfile empty = connectorProfile(outRef(), inRef());
  empty.ports.length(0);
  EXPECT_EQ(outRef()->connect(empty), RTC::BAD_PARAMETER);

  // Cutting the list to one entry and replacing that entry leaves [in]. The OutPort is then asked
  // to join a connection that does not list it.
  RTC::ConnectorProfile withoutOut = connectorProfile(outRef(), inRef());
  withoutOut.connector_id = "x";
  withoutOut.ports.length(1);
  // A sequence element owns its reference and releases it when the profile is destroyed, so it
  // needs a duplicate of the borrowed one.
  withoutOut.ports[0] = RTC::PortService::_duplicate(inRef());
  EXPECT_EQ(outRef()->notify_connect(withoutOut), RTC::BAD_PARAMETER);

  // The InPort appears at both ends, which leaves the connection without an OutPort.
  RTC::ConnectorProfile twice = connectorProfile(inRef(), inRef());
  EXPECT_EQ(inRef()->connect(twice), RTC::BAD_PARAMETER);

  EXPECT_THAT(connectorIds(outRef()), ::testing::IsEmpty());
  EXPECT_THAT(connectorIds(inRef()), ::testing::IsEmpty());
}

TEST_F(PortConnectionTest, DisconnectFromEitherPortClosesBothSides) {
  for (bool onOut : {true, false}) {
    SCOPED_TRACE(onOut ? "disconnect on the OutPort" : "disconnect on the InPort");
    const std::string id = connectPorts(outRef(), inRef());
    // Proves that the connection worked, so that the failing write below is due to the disconnect.
    ASSERT_TRUE(delivers("before"));
    disconnectPorts(onOut ? outRef() : inRef(), id);
    EXPECT_THAT(connectorIds(outRef()), ::testing::IsEmpty());
    EXPECT_THAT(connectorIds(inRef()), ::testing::IsEmpty());
    sent = timedString("after");
    EXPECT_FALSE(out.write());
    EXPECT_FALSE(in.isNew());
    // Once closed, the id is unknown to both ports. A repeated request gets BAD_PARAMETER from
    // connect's counterpart as well as from the notification.
    EXPECT_EQ(outRef()->disconnect(id.c_str()), RTC::BAD_PARAMETER);
    EXPECT_EQ(inRef()->notify_disconnect(id.c_str()), RTC::BAD_PARAMETER);
  }
}

TEST_F(PortConnectionTest, SamplesStoredBeforeDisconnectCanStillBeRead) {
  const std::string id = connectPorts(outRef(), inRef());
  sent = timedString("kept");
  ASSERT_TRUE(out.write());
  disconnectPorts(outRef(), id);
  // The connection is already gone from both ports at this point, so the sample must be kept
  // independently of it.
  ASSERT_TRUE(in.isNew());
  ASSERT_TRUE(in.read());
  EXPECT_STREQ(received.data.in(), "kept");
  EXPECT_FALSE(in.isNew());
}

TEST_F(PortConnectionTest, DisconnectAllDropsEveryConnection) {
  RTC::InPort<RTC::TimedString> other("other", received);
  other.setOwner(RTC::RTObject::_nil(), "Receiver1");
  connectPorts(outRef(), inRef());
  // `out` stands first in one connection and second in the other, so disconnect_all has to close
  // both arrangements.
  connectPorts(other.getPortRef(), outRef());
  EXPECT_EQ(outRef()->disconnect_all(), RTC::RTC_OK);
  EXPECT_THAT(connectorIds(outRef()), ::testing::IsEmpty());
  EXPECT_THAT(connectorIds(inRef()), ::testing::IsEmpty());
  EXPECT_THAT(connectorIds(other.getPortRef()), ::testing::IsEmpty());
}

TEST_F(PortConnectionTest, VanishedPeerIsDroppedWhenTheProfileIsServed) {
  for (bool outPortFirst : {true, false}) {
    SCOPED_TRACE(outPortFirst ? "ports [out, peer]" : "ports [peer, out]");
    RTC::TimedString ignored;
    // Each round needs its own peer, because vanish() leaves the old one unreachable. `ignored` is
    // declared first so that it outlives the port that refers to it.
    RTC::InPort<RTC::TimedString> peer("peer", ignored);
    peer.setOwner(RTC::RTObject::_nil(), "Peer0");
    if (outPortFirst) {
      connectPorts(outRef(), peer.getPortRef());
    } else {
      connectPorts(peer.getPortRef(), outRef());
    }
    // Nothing is written after this. The request for the profiles alone must make `out` notice
    // that its peer is gone.
    vanish(peer.getPortRef());
    EXPECT_THAT(connectorIds(outRef()), ::testing::IsEmpty());
  }
}

TEST_F(PortConnectionTest, DeactivatedPortTellsItsPeers) {
  auto peer = std::make_unique<RTC::InPort<RTC::TimedString>>("peer", received);
  peer->setOwner(RTC::RTObject::_nil(), "Peer0");
  connectPorts(outRef(), peer->getPortRef());
  // Unlike vanish(), an orderly deactivation notifies the other side, so `out` forgets the
  // connection without having to find a dead peer.
  peer->deactivatePort();
  EXPECT_THAT(connectorIds(outRef()), ::testing::IsEmpty());
  peer.reset();
  EXPECT_FALSE(out.write());
}

// A port at its fan-in limit finds out which of its connections are dead
// before it refuses one more: those whose peer port is gone, and those that
// list no other port (nothing to ask) and have carried nothing for
// port.connection_timeout. Living ones hold it, and a peer cannot raise the
// limit of 100.
struct FullPort {
  const char* name;
  int connections;
  const char* fanIn;  // given with every connection
  bool solo;          // the connections list the InPort alone
  bool gone;          // their peer ports vanish / they stay idle past the timeout
  RTC::ReturnCode_t expected;
};

// PortSettings is shared by all ports of the process. The constructor stores the current values
// and the destructor puts them back, also when an ASSERT ends the test early, so a shortened
// timeout does not reach later tests.
class FullPortTest : public PortConnectionTest, public ::testing::WithParamInterface<FullPort> {
 protected:
  FullPortTest() : saved(RTC::detail::PortSettings::current()) {}
  ~FullPortTest() override { RTC::detail::PortSettings::set(saved); }
  const RTC::detail::PortSettings saved;
};

TEST_P(FullPortTest, RefusesOnlyWhileLivingConnectionsHoldIt) {
  const FullPort& test = GetParam();
  // Only the case that waits for idle connections shortens the timeout. The others keep the saved
  // value, so that LonelyConnectionsRecent and PeerRaisesTheLimit do not depend on how fast the
  // connections are made.
  if (test.solo && test.gone) {
    RTC::detail::PortSettings quick = saved;
    quick.connectionTimeout = std::chrono::milliseconds(200);
    RTC::detail::PortSettings::set(quick);
  }
  const PropertyList fanIn = {{"dataport.inport.fan_in", test.fanIn}};
  std::vector<std::unique_ptr<RTC::OutPort<RTC::TimedString>>> peers;
  for (int i = 0; i < test.connections; ++i) {
    if (test.solo) {
      RTC::ConnectorProfile profile = soloProfile(inRef(), "solo-" + std::to_string(i), fanIn);
      // With the InPort as the only port listed, there is no other port to pass the profile on to,
      // so notify_connect on it is the whole handshake.
      ASSERT_EQ(inRef()->notify_connect(profile), RTC::RTC_OK) << i;
    } else {
      // Every connection gets an OutPort of its own, which avoids the refusal of a second
      // connection between the same pair. The vector keeps these ports alive until the test ends.
      peers.push_back(std::make_unique<RTC::OutPort<RTC::TimedString>>("peer", sent));
      peers.back()->setOwner(RTC::RTObject::_nil(), "Peer" + std::to_string(i));
      connectPorts(peers.back()->getPortRef(), inRef(), fanIn);
    }
  }
  // 300 ms of silence exceeds the 200 ms timeout set above, so every connection has expired when
  // the next connect arrives.
  if (test.gone && test.solo) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (auto& peer : peers) {
    if (test.gone) vanish(peer->getPortRef());
  }

  // Made by hand and with the InPort first, so that nothing lists its
  // connections before it counts them.
  RTC::ConnectorProfile profile = soloProfile(inRef(), "", fanIn);
  // The list grows to [in, out], so the InPort is the port that is asked first and has to judge
  // its own limit.
  profile.ports.length(2);
  profile.ports[1] = RTC::PortService::_duplicate(outRef());
  EXPECT_EQ(inRef()->connect(profile), test.expected);
  if (test.expected == RTC::RTC_OK) {
    // With two dead connections and a limit of 2, the newcomer is accepted and is the only one
    // listed afterwards.
    EXPECT_THAT(connectorIds(inRef()), ::testing::ElementsAre(profile.connector_id.in()));
    EXPECT_TRUE(delivers("made room"));
  } else {
    // A refusal must not cost an existing connection: all of them are still listed.
    EXPECT_EQ(connectorIds(inRef()).size(), static_cast<std::size_t>(test.connections));
  }
}

// In the last case each connection asks for a limit of 1000, yet the one after the first 100 is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Limits, FullPortTest,
    ::testing::Values(
        FullPort{"PeerPortsGone", 2, "2", false, true, RTC::RTC_OK},
        FullPort{"LonelyConnectionsIdle", 2, "2", true, true, RTC::RTC_OK},
        FullPort{"PeerPortsThere", 2, "2", false, false, RTC::PRECONDITION_NOT_MET},
        FullPort{"LonelyConnectionsRecent", 2, "2", true, false, RTC::PRECONDITION_NOT_MET},
        FullPort{"PeerRaisesTheLimit", 100, "1000", true, false, RTC::PRECONDITION_NOT_MET}),
    [](const ::testing::TestParamInfo<FullPort>& info) { return std::string(info.param.name); });

// A foreign port whose notify_connect and notify_disconnect run what the
// test gives them; its other operations answer as an idle port.
class ScriptedPort : public POA_RTC::PortService {
 public:
  // The defaults accept everything, so a test replaces just the step it is about, and does so
  // before the port is connected.
  std::function<RTC::ReturnCode_t(RTC::ConnectorProfile&)> onNotifyConnect =
      [](RTC::ConnectorProfile&) { return RTC::RTC_OK; };
  std::function<void()> onNotifyDisconnect = [] {};

  RTC::ReturnCode_t notify_connect(RTC::ConnectorProfile& profile) override {
    return onNotifyConnect(profile);
  }
  RTC::ReturnCode_t notify_disconnect(const char*) override {
    onNotifyDisconnect();
    return RTC::RTC_OK;
  }
  // By the CORBA C++ mapping the caller frees a returned structure, so each call must allocate a
  // new one.
  RTC::PortProfile* get_port_profile() override { return new RTC::PortProfile; }
  RTC::ConnectorProfileList* get_connector_profiles() override {
    return new RTC::ConnectorProfileList;
  }
  RTC::ConnectorProfile* get_connector_profile(const char*) override {
    return new RTC::ConnectorProfile;
  }
  // The tests start every handshake at a real port, which reaches this one through the two notify
  // operations. The calls that would start one here are refused.
  RTC::ReturnCode_t connect(RTC::ConnectorProfile&) override { return RTC::UNSUPPORTED; }
  RTC::ReturnCode_t disconnect(const char*) override { return RTC::UNSUPPORTED; }
  RTC::ReturnCode_t disconnect_all() override { return RTC::UNSUPPORTED; }

  // m_ref keeps the reference alive and the caller gets a borrowed pointer, to be duplicated if
  // stored. m_id is kept because deactivate() needs it, so activate() has to come first.
  RTC::PortService_ptr activate() {
    PortableServer::POA_ptr poa = RTC::detail::OrbRuntime::instance().poa();
    m_id = poa->activate_object(this);
    CORBA::Object_var object = poa->id_to_reference(m_id.in());
    m_ref = RTC::PortService::_narrow(object.in());
    return m_ref.in();
  }
  void deactivate() { RTC::detail::OrbRuntime::instance().poa()->deactivate_object(m_id.in()); }

 private:
  PortableServer::ObjectId_var m_id;
  RTC::PortService_var m_ref;
};

// Pushes a sample straight at the InPortCdr object, as a sender would, without an OutPort that
// could react to the answer. When the object is gone the call throws a CORBA system exception,
// which the callers use as their evidence.
OpenRTM::PortStatus putText(OpenRTM::InPortCdr_ptr inport, const std::string& text) {
  const RTC::TimedString sample = timedString(text);
  cdrMemoryStream stream;
  sample >>= stream;
  // The final `false` leaves the buffer with the stream. The bytes are lent rather than copied, so
  // `stream` must live until put() has returned.
  OpenRTM::CdrData data(static_cast<CORBA::ULong>(stream.bufSize()),
                        static_cast<CORBA::ULong>(stream.bufSize()),
                        static_cast<CORBA::Octet*>(stream.bufPtr()), false);
  return inport->put(data);
}

// _narrow returns a new reference that the caller must release, while the Object_var releases the
// untyped one. The callers therefore keep the result in an InPortCdr_var.
OpenRTM::InPortCdr_ptr publishedInPort(const RTC::ConnectorProfile& profile) {
  CORBA::Object_var object = RTC::detail::OrbRuntime::instance().orb()->string_to_object(
      stringProperty(profile.properties, "dataport.corba_cdr.inport_ior").c_str());
  return OpenRTM::InPortCdr::_narrow(object.in());
}

TEST_F(PortConnectionTest, PeerMayCallBackDuringNotifyConnect) {
  PortableServer::Servant_var<RecordingInPort> recorder(new RecordingInPort);
  const std::string recorderIor = recorder->activate();
  PortableServer::Servant_var<ScriptedPort> peer(new ScriptedPort);
  // As an OpenRTM-aist peer's duplicate check does: ask the calling port for
  // its connector profiles from another thread while notify_connect runs.
  int callerConnectionsDuringHandshake = -1;
  peer->onNotifyConnect = [&](RTC::ConnectorProfile& profile) {
    // The _var is copied into the lambda below, which duplicates the reference, so the other
    // thread holds one of its own.
    RTC::PortService_var caller = RTC::PortService::_duplicate(profile.ports[0]);
    // The question comes from a second thread while the calling port waits for this operation to
    // return. A port that held its lock across the downstream call could not answer it.
    auto answer = std::async(std::launch::async, [caller] {
      RTC::ConnectorProfileList_var list = caller->get_connector_profiles();
      return list->length();
    });
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      return RTC::RTC_ERROR;
    }
    // The count starts at -1, so a callback that never got this far cannot be mistaken for one
    // that saw an empty list.
    callerConnectionsDuringHandshake = static_cast<int>(answer.get());
    // In place of an InPort, the scripted peer publishes the recorder's address in the inout
    // profile. The OutPort finds it there when the call returns and pushes to it.
    RTC::detail::appendString(profile.properties, "dataport.corba_cdr.inport_ior", recorderIor);
    return RTC::RTC_OK;
  };

  RTC::ConnectorProfile profile;
  profile.name = "callback";
  profile.connector_id = "";
  profile.ports.length(2);
  // The OutPort stands first, so it is the `caller` that the script above takes from ports[0].
  profile.ports[0] = RTC::PortService::_duplicate(outRef());
  profile.ports[1] = RTC::PortService::_duplicate(peer->activate());
  ASSERT_EQ(outRef()->connect(profile), RTC::RTC_OK);
  // Not listed yet while the downstream port ran, so its duplicate check passes.
  EXPECT_EQ(callerConnectionsDuringHandshake, 0);
  EXPECT_THAT(connectorIds(outRef()), ::testing::ElementsAre(profile.connector_id.in()));

  sent = timedString("through");
  // The recorder receives exactly this one sample, which shows that the connection was usable
  // after the call back in the middle of its handshake.
  EXPECT_TRUE(out.write());
  EXPECT_EQ(recorder->samples().size(), 1u);
  peer->deactivate();
  recorder->deactivate();
}

// An OpenRTM-aist sender pushes its last sample once more while its
// connection is being removed. The InPort has stopped taking samples of the
// connection before it tells the sender, so that sample is not read twice;
// what arrived before stays readable.
TEST_F(PortConnectionTest, InPortStopsTakingSamplesBeforeItNotifiesTheSender) {
  PortableServer::Servant_var<ScriptedPort> sender(new ScriptedPort);
  OpenRTM::InPortCdr_var inport;
  // The starting text differs from both possible outcomes, an answer or an exception name, so a
  // notification that never came would be noticed.
  std::string pushedDuringDisconnect = "not pushed";
  // The sender is listed second, so the InPort has already added its address to the profile when
  // this runs.
  sender->onNotifyConnect = [&](RTC::ConnectorProfile& profile) {
    inport = publishedInPort(profile);
    return RTC::RTC_OK;
  };
  sender->onNotifyDisconnect = [&] {
    // The exception is the expected result and is recorded here, so that it does not escape from
    // notify_disconnect into the handshake under test.
    try {
      pushedDuringDisconnect = "answered " + std::to_string(putText(inport.in(), "last"));
    } catch (const CORBA::SystemException& e) {
      pushedDuringDisconnect = e._name();
    }
  };
  const std::string id = connectPorts(inRef(), sender->activate());
  // This sample is stored while the connection is alive. The one pushed during the disconnect has
  // the same text, as a repeated last sample would.
  ASSERT_EQ(putText(inport.in(), "last"), OpenRTM::PORT_OK);

  // What the sender's disconnect(id) does with the in port named first.
  ASSERT_EQ(inRef()->notify_disconnect(id.c_str()), RTC::RTC_OK);
  // Its InPortCdr object is gone already, as a real receiver's is.
  EXPECT_EQ(pushedDuringDisconnect, "OBJECT_NOT_EXIST");
  ASSERT_TRUE(in.read());
  EXPECT_STREQ(received.data.in(), "last");
  // Had the repeated push been stored as well, a second "last" would be waiting here.
  EXPECT_FALSE(in.isNew());
  EXPECT_THAT(connectorIds(inRef()), ::testing::IsEmpty());
  sender->deactivate();
}

// disconnect() on the InPort while the sender writes and the component
// reads, in either port order: every write that answered true is read, in
// order, and once disconnect() has returned no write succeeds and the
// InPortCdr object is gone.
TEST_F(PortConnectionTest, DisconnectOnTheInPortWhileTheSenderPushes) {
  for (bool outPortFirst : {true, false}) {
    SCOPED_TRACE(outPortFirst ? "ports [out, in]" : "ports [in, out]");
    const std::string id =
        outPortFirst ? connectPorts(outRef(), inRef()) : connectPorts(inRef(), outRef());
    // connectPorts returns just the id, so the address for the late push at the end is taken from
    // the InPort's stored profile while the connection still exists.
    RTC::ConnectorProfile_var stored = inRef()->get_connector_profile(id.c_str());
    OpenRTM::InPortCdr_var inport = publishedInPort(stored.in());
    std::atomic<bool> stop{false};
    std::atomic<bool> disconnected{false};
    std::atomic<int> accepted{0};
    std::atomic<int> acceptedAfterReturn{0};
    std::thread pushing([&] {
      RTC::TimedString sample = timedString("pushed");
      // The counter travels in tm.sec as a serial number, starting at 1, so the reader can check
      // the order of what arrives.
      for (CORBA::ULong i = 1; !stop; ++i) {
        sample.tm.sec = i;
        // A write begun before disconnect() returned may still answer true
        // after it; one begun after must not.
        const bool begunAfterReturn = disconnected;
        if (out.write(sample)) {
          ++accepted;
          if (begunAfterReturn) ++acceptedAfterReturn;
        }
      }
    });
    std::vector<CORBA::ULong> read;
    // Runs on the test's own thread at every call, so `read` and `received` need no lock although
    // the sender is pushing at the same time.
    auto readAvailable = [&] {
      while (in.read()) read.push_back(received.tm.sec);
    };
    // Twenty milliseconds of normal traffic come first, so that the disconnect meets a busy
    // connection and `accepted` is above zero.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (std::chrono::steady_clock::now() < until) readAvailable();
    // The disconnect runs on another thread so that this one can go on reading, and samples keep
    // flowing while the connection is taken down.
    auto disconnecting =
        std::async(std::launch::async, [&] { return inRef()->disconnect(id.c_str()); });
    while (disconnecting.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      readAvailable();
    }
    const RTC::ReturnCode_t result = disconnecting.get();
    // Set after get() has returned. A write that sees the flag as true therefore began after the
    // disconnect was over.
    disconnected = true;
    // Gives the sender time to begin more writes after the return, each of which must fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    // The sender has to be finished before the last drain. Otherwise `accepted` could still grow
    // after the reading stopped and the counts would not agree.
    pushing.join();
    readAvailable();

    // BAD_PARAMETER: the sender, its push refused by the InPortCdr object
    // already gone, dropped the connection itself before it was told.
    EXPECT_TRUE(result == RTC::RTC_OK || result == RTC::BAD_PARAMETER) << "disconnect: " << result;
    EXPECT_EQ(acceptedAfterReturn, 0) << "writes went through after disconnect returned";
    EXPECT_GT(accepted, 0) << "the sender never pushed during the connection";
    // Refused writes are not counted. If serials 1, 2 and 5 were accepted, three samples must have
    // been read; a lost one makes two and a repeated one four.
    EXPECT_EQ(read.size(), static_cast<std::size_t>(accepted.load()));
    // Gaps left by refused writes are fine here: 1, 2, 5 passes, while 2, 1, 5 does not.
    EXPECT_TRUE(std::is_sorted(read.begin(), read.end()));
    EXPECT_THROW(putText(inport.in(), "late"), CORBA::OBJECT_NOT_EXIST);
    EXPECT_THAT(connectorIds(outRef()), ::testing::IsEmpty());
    EXPECT_THAT(connectorIds(inRef()), ::testing::IsEmpty());
  }
}

// Connects `count` solo connections to `port` at once, each allowing at most
// `fanIn`; returns the profiles of those that were accepted. The others must
// be refused by the limit, or, when `portMayClose`, find the port gone.
std::vector<RTC::ConnectorProfile> connectConcurrently(RTC::PortService_ptr port, int count,
                                                       const std::string& fanIn,
                                                       const std::string& round,
                                                       bool portMayClose = false) {
  // All profiles exist before a thread starts and the vector does not grow afterwards, so every
  // thread can work on its own element by index. The round is part of the id, which keeps ids
  // distinct from one round to the next.
  std::vector<RTC::ConnectorProfile> profiles;
  for (int i = 0; i < count; ++i) {
    profiles.push_back(
        soloProfile(port, round + "-" + std::to_string(i), {{"dataport.inport.fan_in", fanIn}}));
  }
  // Each thread writes to its own slot of `results` and `failures`, so no lock is needed, and
  // join() makes the values visible here.
  std::vector<RTC::ReturnCode_t> results(profiles.size(), RTC::RTC_ERROR);
  std::vector<std::string> failures(profiles.size());
  std::promise<void> go;
  // The shared future is a starting gate. The threads wait at it until set_value(), so that their
  // calls overlap instead of following the order of creation.
  std::shared_future<void> started = go.get_future().share();
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    // `i` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      started.wait();
      // An exception that left the thread's function would end the whole process, so it is noted
      // by name and judged after the join.
      try {
        results[i] = port->notify_connect(profiles[i]);
      } catch (const CORBA::SystemException& e) {
        failures[i] = e._name();
      }
    });
  }
  go.set_value();
  for (auto& thread : threads) thread.join();
  std::vector<RTC::ConnectorProfile> accepted;
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    // The exception is looked at first, because a call that threw has left its result at the
    // initial RTC_ERROR, which would be reported wrongly as a refusal.
    if (!failures[i].empty()) {
      EXPECT_TRUE(portMayClose && failures[i] == "OBJECT_NOT_EXIST") << failures[i];
    } else if (results[i] == RTC::RTC_OK) {
      // notify_connect has filled in this profile, so it carries the address of the InPortCdr
      // object that the teardown test tries afterwards.
      accepted.push_back(profiles[i]);
    } else {
      EXPECT_EQ(results[i], RTC::PRECONDITION_NOT_MET);
    }
  }
  return accepted;
}

TEST_F(PortConnectionTest, ConcurrentConnectsNeverPassTheFanLimit) {
  // The deadline keeps a slow machine from running all 40 rounds; it is checked between rounds and
  // does not interrupt one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int round = 0; round < 40 && std::chrono::steady_clock::now() < deadline; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto accepted = connectConcurrently(inRef(), 8, "3", "r" + std::to_string(round));
    // Of eight simultaneous requests exactly three must get through. If counting and adding were
    // separate steps, two threads could both count two connections and both be added, making four.
    // Fewer than three would mean that a place was refused while still free.
    EXPECT_EQ(accepted.size(), 3u);
    EXPECT_EQ(connectorIds(inRef()).size(), 3u);
    // The next round expects three free places, so going on with connections left over would make
    // its counts meaningless.
    ASSERT_EQ(inRef()->disconnect_all(), RTC::RTC_OK);
  }
}

TEST_F(PortConnectionTest, ConnectDuringTeardownDoesNotSurviveIt) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int round = 0; round < 40 && std::chrono::steady_clock::now() < deadline; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RTC::TimedString value;
    RTC::InPort<RTC::TimedString> closing("closing", value);
    closing.setOwner(RTC::RTObject::_nil(), "Closing0");
    // The thread works with a reference of its own, which stays valid to call after the port has
    // been deactivated. Such a call then throws instead of touching a released reference.
    RTC::PortService_var ref = RTC::PortService::_duplicate(closing.getPortRef());
    std::vector<RTC::ConnectorProfile> accepted;
    std::thread connecting([&] {
      // Six requests stay far below the limit of 100, so the limit is no reason for a refusal. The
      // final `true` permits OBJECT_NOT_EXIST for those that come too late.
      accepted = connectConcurrently(ref.in(), 6, "100", "t" + std::to_string(round), true);
    });
    // Deliberately not synchronised with the thread above: a request may arrive before, during or
    // after the teardown, and the repeated rounds are there to hit different moments.
    closing.deactivatePort();
    // `accepted` is written by the thread, so it must not be read before this join.
    connecting.join();

    // Asked directly on the C++ object, since the port can no longer be reached through its CORBA
    // reference.
    RTC::PortProfile_var profile = closing.getPortProfile();
    EXPECT_EQ(profile->connector_profiles.length(), 0u);
    for (const auto& connection : accepted) {
      // Its InPortCdr object went with the port.
      OpenRTM::InPortCdr_var inport = publishedInPort(connection);
      // Even a request that was answered with RTC_OK must not leave a working receiver behind. Any
      // system exception counts, as the kind of failure does not matter here.
      EXPECT_THROW(putText(inport.in(), "late"), CORBA::SystemException);
    }
    EXPECT_FALSE(closing.isNew());
  }
}

}  // namespace
}  // namespace testing_support
