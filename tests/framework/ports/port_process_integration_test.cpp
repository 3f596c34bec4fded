// Data ports of two processes over loopback: the handshake in both orders,
// large samples through the wire, and a receiver that stops answering.
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <sstream>

#include "framework/DataPortTesting.h"
#include "framework/programs/SampleProgram.h"
#include "ports/PortSettings.h"
#include "support/ChildProcess.h"
#include "support/PortLink.h"
#include "support/WaitFor.h"

namespace testing_support {
namespace {

const std::chrono::seconds kStartTimeout(20);

class PortProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startLoopbackOrb(); }

  PortProcessTest() : peer({TEST_PROGRAM_DIR "/port_peer"}) {
    out.setOwner(RTC::RTObject::_nil(), "Sender0");
  }

  // The peer's InPort, once the peer is ready.
  RTC::PortService_ptr peerPort() {
    if (CORBA::is_nil(peerRef.in())) {
      EXPECT_TRUE(peer.waitForOutput("\n", kStartTimeout)) << peer.errors();
      std::istringstream lines(peer.output());
      std::string word;
      std::string ior;
      lines >> word >> ior;
      CORBA::Object_var object =
          RTC::detail::OrbRuntime::instance().orb()->string_to_object(ior.c_str());
      peerRef = RTC::PortService::_narrow(object.in());
    }
    return peerRef.in();
  }

  std::string readLine(const std::string& text) {
    return "read " + std::to_string(text.size()) + " " +
           std::to_string(sample_program::digest(text.data(), text.size())) + "\n";
  }

  ChildProcess peer;
  RTC::PortService_var peerRef;
  RTC::TimedString sent;
  RTC::OutPort<RTC::TimedString> out{"out", sent};
};

TEST_F(PortProcessTest, SamplesCrossTheWireIntactInBothConnectOrders) {
  std::string large(64 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('A' + i % 57);
  const std::string texts[] = {"", "\xe3\x81\x82 UTF-8", large};

  std::string expected;
  for (bool outPortFirst : {true, false}) {
    SCOPED_TRACE(outPortFirst ? "ports [out, peer]" : "ports [peer, out]");
    const std::string id = outPortFirst ? connectPorts(out.getPortRef(), peerPort())
                                        : connectPorts(peerPort(), out.getPortRef());
    for (const std::string& text : texts) {
      sent = timedString(text);
      ASSERT_TRUE(out.write());
      expected += readLine(text);
    }
    ASSERT_TRUE(
        peer.waitForOutput(readLine(large), std::chrono::seconds(60), outPortFirst ? 1 : 2));
    disconnectPorts(outPortFirst ? peerPort() : out.getPortRef(), id);
    RTC::ConnectorProfileList_var left = peerPort()->get_connector_profiles();
    EXPECT_EQ(left->length(), 0u);
  }
  const std::string output = peer.output();
  EXPECT_EQ(output.substr(output.find('\n') + 1), expected);
}

TEST_F(PortProcessTest, StoppedReceiverDoesNotHoldWriteForever) {
  connectPorts(out.getPortRef(), peerPort());
  sent = timedString("before");
  ASSERT_TRUE(out.write());
  ASSERT_TRUE(peer.waitForOutput(readLine("before"), kStartTimeout));

  ASSERT_TRUE(peer.stop());
  sent = timedString("while stopped");
  auto write = std::async(std::launch::async, [this] { return out.write(); });
  // The call timeout is a few seconds; this bound only guards against a hang.
  ASSERT_EQ(write.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_FALSE(write.get());
  RTC::ConnectorProfileList_var left = out.getPortRef()->get_connector_profiles();
  EXPECT_EQ(left->length(), 0u) << "the hung connection is dropped";

  // Back again, the receiver finds that the sender has dropped it: no
  // half-open connection is left.
  peer.signal(SIGCONT);
  RTC::ConnectorProfileList_var peerLeft = peerPort()->get_connector_profiles();
  EXPECT_EQ(peerLeft->length(), 0u);
}

// Each handshake call on a stopped peer gives up after port.call_timeout
// (twice that per port still to be told for notify_connect), the connect
// fails, and once the peer runs again neither side keeps the connection.
TEST_F(PortProcessTest, HandshakeWithAStoppedPeerEndsWithinItsTimeouts) {
  const RTC::detail::PortSettings saved = RTC::detail::PortSettings::current();
  RTC::detail::PortSettings quick = saved;
  quick.callTimeout = std::chrono::seconds(1);
  RTC::detail::PortSettings::set(quick);
  ASSERT_FALSE(CORBA::is_nil(peerPort()));
  ASSERT_TRUE(peer.stop());

  for (bool outPortFirst : {true, false}) {
    SCOPED_TRACE(outPortFirst ? "ports [out, peer]" : "ports [peer, out]");
    // Made here, as asking the stopped peer for its profile would hang.
    RTC::ConnectorProfile profile = soloProfile(out.getPortRef(), "");
    profile.ports.length(2);
    profile.ports[outPortFirst ? 1 : 0] = RTC::PortService::_duplicate(peerPort());
    profile.ports[outPortFirst ? 0 : 1] = RTC::PortService::_duplicate(out.getPortRef());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(out.getPortRef()->connect(profile), RTC::RTC_OK);
    // At most 4 call timeouts one after the other; twice that for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    RTC::ConnectorProfileList_var left = out.getPortRef()->get_connector_profiles();
    EXPECT_EQ(left->length(), 0u);
  }

  peer.signal(SIGCONT);
  // The peer runs the calls it missed; any connection they leave with it is
  // found to be one-sided and forgotten.
  EXPECT_TRUE(waitFor(
      [&] {
        RTC::ConnectorProfileList_var held = peerPort()->get_connector_profiles();
        return held->length() == 0;
      },
      std::chrono::seconds(20)));
  RTC::detail::PortSettings::set(saved);
}

}  // namespace
}  // namespace testing_support
