// Data ports of two processes over loopback: the handshake in both orders,
// large samples through the wire, and a receiver that stops answering.
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <sstream>
#include <thread>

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

TEST_F(PortProcessTest, KilledPeerIsGoneFromTheFirstListing) {
  connectPorts(out.getPortRef(), peerPort());
  sent = timedString("before");
  ASSERT_TRUE(out.write());
  ASSERT_TRUE(peer.waitForOutput(readLine("before"), kStartTimeout));
  peer.signal(SIGKILL);
  ASSERT_EQ(peer.wait(), 128 + SIGKILL);
  RTC::ConnectorProfileList_var left = out.getPortRef()->get_connector_profiles();
  EXPECT_EQ(left->length(), 0u);
}

// A receiver that stops answering (SIGSTOP) with port.put_timeout 1 s and
// port.connection_timeout 4 s: each write to it fails after the put timeout;
// the connection goes only once the receiver has left puts unanswered for the
// connection timeout, counted from the first of them, not from the last
// sample it took. One that answers again in time gets every later sample.
struct Stall {
  const char* name;
  std::chrono::milliseconds idleBefore;  // after the last sample it took
  int failedWrites;                      // at most, while it is stopped
  bool kept;
};

class StalledReceiverTest : public PortProcessTest, public ::testing::WithParamInterface<Stall> {
 protected:
  StalledReceiverTest() : saved(RTC::detail::PortSettings::current()) {
    RTC::detail::PortSettings quick = saved;
    quick.putTimeout = std::chrono::seconds(1);
    quick.connectionTimeout = std::chrono::seconds(4);
    RTC::detail::PortSettings::set(quick);
  }
  ~StalledReceiverTest() override { RTC::detail::PortSettings::set(saved); }

  bool write(const std::string& text) {
    sent = timedString(text);
    auto done = std::async(std::launch::async, [this] { return out.write(); });
    // The put timeout is 1 s; this bound only guards against a hang.
    EXPECT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return done.get();
  }
  std::size_t connections(RTC::PortService_ptr port) {
    RTC::ConnectorProfileList_var list = port->get_connector_profiles();
    return list->length();
  }
  // Without asking the stopped peer, as get_connector_profiles would.
  std::size_t outConnections() {
    RTC::PortProfile_var profile = out.getPortProfile();
    return profile->connector_profiles.length();
  }

  const RTC::detail::PortSettings saved;
};

TEST_P(StalledReceiverTest, KeepsTheConnectionUntilSilentForTheConnectionTimeout) {
  const Stall& stall = GetParam();
  connectPorts(out.getPortRef(), peerPort());
  ASSERT_TRUE(write("before"));
  ASSERT_TRUE(peer.waitForOutput(readLine("before"), kStartTimeout));
  std::this_thread::sleep_for(stall.idleBefore);

  ASSERT_TRUE(peer.stop());
  const auto stopped = std::chrono::steady_clock::now();
  int failed = 0;
  while (failed < stall.failedWrites && outConnections() == 1) {
    EXPECT_FALSE(write("while stopped " + std::to_string(failed)));
    ++failed;
  }
  const auto silent = std::chrono::steady_clock::now() - stopped;
  if (stall.kept) {
    EXPECT_EQ(outConnections(), 1u) << "dropped after " << failed << " writes";
    peer.signal(SIGCONT);
    // The puts that timed out reach it too, once it runs again.
    ASSERT_TRUE(write("after"));
    EXPECT_TRUE(peer.waitForOutput(readLine("after"), kStartTimeout)) << peer.output();
    EXPECT_EQ(connections(peerPort()), 1u);
    return;
  }
  EXPECT_EQ(outConnections(), 0u) << "kept after " << failed << " writes";
  EXPECT_GE(silent, std::chrono::seconds(4)) << "dropped before the connection timeout";
  // Back again, the receiver finds that the sender has dropped it: no
  // half-open connection is left.
  peer.signal(SIGCONT);
  EXPECT_EQ(connections(peerPort()), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, StalledReceiverTest,
    ::testing::Values(
        Stall{"IdleTimeBeforeTheStallIsNoSilence", std::chrono::milliseconds(4500), 1, true},
        Stall{"ShorterThanTheConnectionTimeout", std::chrono::milliseconds(0), 2, true},
        Stall{"LongerThanTheConnectionTimeout", std::chrono::milliseconds(0), 10, false}),
    [](const ::testing::TestParamInfo<Stall>& info) { return std::string(info.param.name); });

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
