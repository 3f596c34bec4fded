// The connection kinds besides flush: what a burst delivers through a
// publisher of subscription type new or periodic under each push policy, a
// refused or lost receiver behind a publisher, and dataflow type pull in both
// connect orders and from a sender that answers its last sample again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "framework/DataPortTesting.h"
#include "support/PortLink.h"

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

/// The text of a TimedString sample marshalled little endian.
std::string sampleText(const std::vector<unsigned char>& octets) {
  return octets.size() > 13 ? std::string(octets.begin() + 12, octets.end() - 1) : std::string();
}

/// An InPortCdr that records the text of every put and holds the first put
/// until open() (or 10 s, so that a broken test cannot hang).
class GatedInPort : public POA_OpenRTM::InPortCdr {
 public:
  OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override {
    const OpenRTM::PortStatus answer = status;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_texts.push_back(sampleText(
        std::vector<unsigned char>(data.get_buffer(), data.get_buffer() + data.length())));
    m_changed.notify_all();
    m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
    return answer;
  }
  void open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  /// Waits up to 10 s for `count` puts; the texts put so far.
  std::vector<std::string> texts(std::size_t count = 0) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_texts.size() >= count; });
    return m_texts;
  }
  std::string activate() {
    PortableServer::POA_ptr poa = RTC::detail::OrbRuntime::instance().poa();
    PortableServer::ObjectId_var id = poa->activate_object(this);
    CORBA::Object_var object = poa->id_to_reference(id.in());
    m_reference = object;
    CORBA::String_var ior = RTC::detail::OrbRuntime::instance().orb()->object_to_string(object);
    return ior.in();
  }
  CORBA::Object_ptr reference() { return m_reference.in(); }

  std::atomic<OpenRTM::PortStatus> status{OpenRTM::PORT_OK};

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
  std::vector<std::string> m_texts;
  CORBA::Object_var m_reference;
};

class ConnectionKindTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startLoopbackOrb(); }

  ConnectionKindTest() {
    out.setOwner(RTC::RTObject::_nil(), "Sender0");
    in.setOwner(RTC::RTObject::_nil(), "Receiver0");
  }
  ~ConnectionKindTest() override {
    receiver->open();
    out.getPortRef()->disconnect_all();
    in.getPortRef()->disconnect_all();
    if (CORBA::is_nil(receiver->reference())) return;
    PortableServer::POA_ptr poa = RTC::detail::OrbRuntime::instance().poa();
    PortableServer::ObjectId_var id = poa->reference_to_id(receiver->reference());
    poa->deactivate_object(id.in());
  }

  /// Connects `out` alone to `receiver` with `properties`.
  void connectReceiver(const PropertyList& properties) {
    PropertyList all = properties;
    all.emplace_back("dataport.corba_cdr.inport_ior", receiver->activate());
    RTC::ConnectorProfile profile = soloProfile(out.getPortRef(), "solo", all);
    ASSERT_EQ(out.getPortRef()->notify_connect(profile), RTC::RTC_OK);
  }

  bool write(const std::string& text) {
    sent = timedString(text);
    return out.write();
  }

  /// What read() delivers until it is false (100 samples at most).
  std::vector<std::string> readAll() {
    std::vector<std::string> texts;
    while (texts.size() < 100 && in.read()) texts.emplace_back(received.data.in());
    return texts;
  }

  RTC::TimedString sent;
  RTC::TimedString received;
  RTC::OutPort<RTC::TimedString> out{"out", sent};
  RTC::InPort<RTC::TimedString> in{"in", received};
  PortableServer::Servant_var<GatedInPort> receiver{new GatedInPort};
};

struct BurstCase {
  const char* name;
  PropertyList properties;
  /// Written one by one before the burst; the last of them is the push the
  /// receiver holds while the rest of the 20 are written.
  int before;
  /// What the receiver gets of s0 ... s19 and then of one more write, s20.
  std::vector<std::string> delivered;
};

void PrintTo(const BurstCase& burst, std::ostream* out) { *out << burst.name; }

class BurstTest : public ConnectionKindTest, public ::testing::WithParamInterface<BurstCase> {};

// The receiver holds the first push, so the burst meets a busy publisher: its
// buffer of 8 keeps s12 ... s19, and the policy decides what goes on.
TEST_P(BurstTest, PolicyDecidesWhatABurstDelivers) {
  connectReceiver(GetParam().properties);
  const int before = GetParam().before;
  for (int i = 0; i < before; ++i) ASSERT_TRUE(write("s" + std::to_string(i)));
  ASSERT_EQ(receiver->texts(1).size(), 1u) << "the first push did not come";
  const auto start = Clock::now();
  for (int i = before; i < 20; ++i) EXPECT_TRUE(write("s" + std::to_string(i)));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "write() waited for the receiver";
  receiver->open();
  const std::vector<std::string>& expected = GetParam().delivered;
  receiver->texts(expected.size() - 1);
  EXPECT_TRUE(write("s20"));
  // Long enough for several rounds of the periodic publishers.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(receiver->texts(expected.size()), expected);
}

const std::vector<std::string> kAll = {"s0",  "s12", "s13", "s14", "s15",
                                       "s16", "s17", "s18", "s19", "s20"};
const PropertyList kNew = {{"dataport.subscription_type", "new"}};
const PropertyList kPeriodic = {{"dataport.subscription_type", "periodic"},
                                {"dataport.publisher.push_rate", "50"}};

PropertyList with(PropertyList properties, const std::string& policy,
                  const PropertyList& more = {}) {
  properties.emplace_back("dataport.publisher.push_policy", policy);
  properties.insert(properties.end(), more.begin(), more.end());
  return properties;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BurstTest,
    ::testing::Values(BurstCase{"NewAll", with(kNew, "all"), 1, kAll},
                      // One sample a round, and the rest waits for the next writes.
                      BurstCase{"NewFifo", with(kNew, "fifo"), 1, {"s0", "s12", "s13"}},
                      BurstCase{"NewSkip",
                                with(kNew, "skip", {{"dataport.publisher.skip_count", "2"}}),
                                3,
                                {"s2", "s14", "s17", "s20"}},
                      BurstCase{"NewNew", with(kNew, "new"), 1, {"s0", "s19", "s20"}},
                      BurstCase{"NewByDefault", kNew, 1, {"s0", "s19", "s20"}},
                      BurstCase{"NewWithALargerBuffer",
                                with(kNew, "all", {{"dataport.buffer.length", "20"}}),
                                1,
                                {"s0",  "s1",  "s2",  "s3",  "s4",  "s5",  "s6",
                                 "s7",  "s8",  "s9",  "s10", "s11", "s12", "s13",
                                 "s14", "s15", "s16", "s17", "s18", "s19", "s20"}},
                      BurstCase{"PeriodicAll", with(kPeriodic, "all"), 1, kAll},
                      BurstCase{"PeriodicFifo", with(kPeriodic, "fifo"), 1, kAll},
                      BurstCase{"PeriodicSkip",
                                with(kPeriodic, "skip", {{"dataport.publisher.skip_count", "2"}}),
                                3,
                                {"s2", "s14", "s17", "s20"}},
                      BurstCase{"PeriodicNew", with(kPeriodic, "new"), 1, {"s0", "s19", "s20"}}),
    [](const ::testing::TestParamInfo<BurstCase>& info) { return std::string(info.param.name); });

// Each write wakes one round; a round starts after the one before it ended,
// so the n-th put shows that the pushes before it have been answered.
TEST_F(ConnectionKindTest, RefusedPushIsRepeatedAndLaterWritesSaySo) {
  connectReceiver(with(kNew, "all"));
  receiver->open();
  receiver->status = OpenRTM::BUFFER_FULL;
  EXPECT_TRUE(write("s0"));
  receiver->texts(1);
  write("s1");
  receiver->texts(2);
  EXPECT_FALSE(write("s2")) << "the last push was refused";
  receiver->texts(3);
  receiver->status = OpenRTM::PORT_OK;
  write("s3");
  EXPECT_THAT(receiver->texts(7), ::testing::ElementsAre("s0", "s0", "s0", "s0", "s1", "s2", "s3"))
      << "the refused sample goes first, once accepted";
  write("s4");
  receiver->texts(8);
  EXPECT_TRUE(write("s5"));
}

TEST_F(ConnectionKindTest, GoneReceiverOfAPublisherIsDroppedAtTheNextWrite) {
  const std::string id = connectPorts(out.getPortRef(), in.getPortRef(), kNew);
  RTC::ConnectorProfile_var profile = out.getPortRef()->get_connector_profile(id.c_str());
  vanish(CORBA::Object_var(
             RTC::detail::OrbRuntime::instance().orb()->string_to_object(
                 RTC::detail::stringEntry(profile->properties, "dataport.corba_cdr.inport_ior")
                     .c_str()))
             .in());
  EXPECT_TRUE(write("s0")) << "nothing is known of the receiver yet";
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (write("again") && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  RTC::ConnectorProfileList_var left = out.getPortRef()->get_connector_profiles();
  EXPECT_EQ(left->length(), 0u);
  EXPECT_FALSE(write("s1"));
}

TEST_F(ConnectionKindTest, DisconnectWhileAPushIsHeldEndsWithIt) {
  connectReceiver(kNew);
  ASSERT_TRUE(write("s0"));
  receiver->texts(1);
  std::thread opener([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    receiver->open();
  });
  EXPECT_EQ(out.getPortRef()->disconnect("solo"), RTC::RTC_OK);
  opener.join();
  EXPECT_FALSE(write("s1"));
}

TEST_F(ConnectionKindTest, PullReadsTheSendersBufferInBothConnectOrders) {
  const PropertyList pull = {{"dataport.dataflow_type", "pull"}};
  for (bool outPortFirst : {true, false}) {
    SCOPED_TRACE(outPortFirst ? "ports [out, in]" : "ports [in, out]");
    const std::string id = outPortFirst ? connectPorts(out.getPortRef(), in.getPortRef(), pull)
                                        : connectPorts(in.getPortRef(), out.getPortRef(), pull);
    EXPECT_FALSE(in.isNew());
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(write("s" + std::to_string(i)));
    EXPECT_TRUE(in.isNew());
    EXPECT_THAT(readAll(),
                ::testing::ElementsAre("s12", "s13", "s14", "s15", "s16", "s17", "s18", "s19"));
    EXPECT_FALSE(in.isNew());
    ASSERT_TRUE(write("s20"));
    ASSERT_TRUE(in.read());
    EXPECT_STREQ(received.data.in(), "s20");
    disconnectPorts(out.getPortRef(), id);
  }
}

/// An OutPortCdr that answers every get with the same sample, as a real
/// OutPort does once its buffer is read.
class RepeatingOutPort : public POA_OpenRTM::OutPortCdr {
 public:
  OpenRTM::PortStatus get(OpenRTM::CdrData_out data) override {
    ++gets;
    data = new OpenRTM::CdrData(static_cast<CORBA::ULong>(octets.size()));
    data->length(static_cast<CORBA::ULong>(octets.size()));
    std::copy(octets.begin(), octets.end(), data->get_buffer());
    return OpenRTM::PORT_OK;
  }
  std::vector<unsigned char> octets;
  std::atomic<int> gets{0};
};

TEST_F(ConnectionKindTest, PullTakesASampleAnsweredAgainOnce) {
  PortableServer::Servant_var<RepeatingOutPort> sender(new RepeatingOutPort);
  // TimedString {0, 0, "abc"}, little endian.
  sender->octets = {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0};
  PortableServer::POA_ptr poa = RTC::detail::OrbRuntime::instance().poa();
  PortableServer::ObjectId_var senderId = poa->activate_object(sender.in());
  CORBA::Object_var reference = poa->id_to_reference(senderId.in());
  CORBA::String_var ior = RTC::detail::OrbRuntime::instance().orb()->object_to_string(reference);
  RTC::ConnectorProfile profile = soloProfile(
      in.getPortRef(), "pulled",
      {{"dataport.dataflow_type", "pull"}, {"dataport.corba_cdr.outport_ior", ior.in()}});
  ASSERT_EQ(in.getPortRef()->notify_connect(profile), RTC::RTC_OK);
  EXPECT_THAT(readAll(), ::testing::ElementsAre("abc"));
  EXPECT_FALSE(in.isNew());
  EXPECT_GE(sender->gets.load(), 3) << "read() and isNew() get from the sender";
  sender->octets[12] = 'x';
  EXPECT_THAT(readAll(), ::testing::ElementsAre("xbc"));
  in.getPortRef()->disconnect("pulled");
  poa->deactivate_object(senderId.in());
}

TEST_F(ConnectionKindTest, PullWithoutTheSendersObjectIsRefused) {
  RTC::ConnectorProfile profile =
      soloProfile(in.getPortRef(), "nothing", {{"dataport.dataflow_type", "pull"}});
  EXPECT_EQ(in.getPortRef()->notify_connect(profile), RTC::BAD_PARAMETER);
}

}  // namespace
}  // namespace testing_support
