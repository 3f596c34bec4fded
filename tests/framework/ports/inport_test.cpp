// InPort semantics seen from the component: isNew / isEmpty / read, samples
// intact and in order, and what a full buffer does under each policy.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "framework/DataPortTesting.h"
#include "support/PortLink.h"

namespace testing_support {
namespace {

// Sender and receiver live in one process, and the tests read right after write() returns without
// waiting. That works only because the default connection has delivered by then.
class InPortTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startLoopbackOrb(); }

  InPortTest() { out.setOwner(RTC::RTObject::_nil(), "Sender0"); }

  /// An InPort with FIFO length `bufsize`, connected from `out` with `properties`.
  std::unique_ptr<RTC::InPort<RTC::TimedString>> connectedInPort(
      int bufsize, const PropertyList& properties = {}) {
    // The port is bound to the fixture's received, so a successful read() changes that variable
    // and the tests look there for the result.
    auto in = std::make_unique<RTC::InPort<RTC::TimedString>>("in", received, bufsize);
    in->setOwner(RTC::RTObject::_nil(), "Receiver0");
    connectPorts(out.getPortRef(), in->getPortRef(), properties);
    return in;
  }

  // Returns what the OutPort reports, which is how the tests learn whether the receiving buffer
  // took the sample.
  bool write(const std::string& text) {
    sent = timedString(text);
    return out.write();
  }

  std::vector<std::string> readAll(RTC::InPort<RTC::TimedString>& in) {
    // Texts are copied out one by one because the next read() overwrites received. The loop ends
    // at the first read() that finds nothing.
    std::vector<std::string> texts;
    while (in.read()) texts.emplace_back(received.data.in());
    return texts;
  }

  // Must be declared before out, which is bound to it when the fixture is constructed.
  RTC::TimedString sent;
  // Recognisable starting values, so that a read() that delivers nothing can be shown to leave
  // text and time stamp alone.
  RTC::TimedString received = timedString("untouched", 1, 2);
  RTC::OutPort<RTC::TimedString> out{"out", sent};
};

TEST_F(InPortTest, NothingToReadLeavesTheVariableAlone) {
  auto in = connectedInPort(8);
  EXPECT_STREQ(in->name(), "in");
  EXPECT_FALSE(in->isNew());
  EXPECT_TRUE(in->isEmpty());
  EXPECT_FALSE(in->read());
  EXPECT_STREQ(received.data.in(), "untouched");
  EXPECT_EQ(received.tm.sec, 1u);
  EXPECT_EQ(received.tm.nsec, 2u);
}

TEST_F(InPortTest, ReadsOldestFirstAndIsNewWhileSamplesWait) {
  auto in = connectedInPort(8);
  // None of the three is read in between, so they queue up. Reading "one" leaves two waiting,
  // which is why isNew() is still true after it.
  for (const char* text : {"one", "two", "three"}) ASSERT_TRUE(write(text));
  EXPECT_TRUE(in->isNew());
  EXPECT_FALSE(in->isEmpty());
  ASSERT_TRUE(in->read());
  EXPECT_STREQ(received.data.in(), "one");
  EXPECT_TRUE(in->isNew());
  EXPECT_EQ(readAll(*in), (std::vector<std::string>{"two", "three"}));
  EXPECT_FALSE(in->isNew());
  EXPECT_TRUE(in->isEmpty());
}

TEST_F(InPortTest, SamplesArriveIntact) {
  auto in = connectedInPort(8);
  std::string large(4 * 1024 * 1024, '\0');
  // The letters repeat every 26 characters, so most shifted or misplaced pieces change the text,
  // which a single repeated letter would hide.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
  // Same length but different content: large starts with 'a', reversed with 'j', since the last
  // index 4194303 leaves 9 when divided by 26. Octets left over from the sample before would show.
  std::string reversed(large.rbegin(), large.rend());
  // Large samples of similar size reuse the sender's marshalling buffer.
  const std::string texts[] = {"",
                               "\xe3\x81\x82\xe3\x81\x84 <snd>UklGRg==</snd>",
                               large,
                               reversed,
                               large.substr(0, 3 * 1024 * 1024),
                               "short"};
  // The order matters. After the two 4 MiB texts come 3 MiB and then five characters, so a length
  // or tail kept from a longer sample would be noticed.
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    sent = timedString(text, 1700000000, 999999999);
    ASSERT_TRUE(out.write());
    ASSERT_TRUE(in->read());
    // EXPECT_TRUE on the comparison keeps megabytes of text out of the output when it fails; the
    // trace above gives the size instead.
    EXPECT_TRUE(text == received.data.in());
    EXPECT_EQ(received.tm.sec, 1700000000u);
    EXPECT_EQ(received.tm.nsec, 999999999u);
  }
}

TEST_F(InPortTest, FullBufferRefusesAndLosesNothingSilently) {
  auto in = connectedInPort(3);
  std::vector<bool> accepted;
  for (const char* text : {"1", "2", "3", "4", "5"}) accepted.push_back(write(text));
  // With room for three, the fourth and fifth writes report false. The sender is told of the loss,
  // and the samples already waiting are untouched.
  EXPECT_EQ(accepted, (std::vector<bool>{true, true, true, false, false}));
  EXPECT_EQ(readAll(*in), (std::vector<std::string>{"1", "2", "3"}));
  // The refusals leave no lasting mark: once the buffer is read empty, the same connection accepts
  // again.
  EXPECT_TRUE(write("6"));
  EXPECT_EQ(readAll(*in), (std::vector<std::string>{"6"}));
}

// The connector may shorten the constructor's length, not lengthen it.
TEST_F(InPortTest, BufferLengthPropertyLowersTheConstructorsLength) {
  // The smaller of the two lengths wins: 2 against 3 gives 2, 4 against 3 gives 3. The last value
  // is the largest 64-bit unsigned number, which must be capped like any other.
  const struct {
    const char* length;
    std::size_t accepted;
  } cases[] = {{"2", 2}, {"3", 3}, {"4", 3}, {"18446744073709551615", 3}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.length);
    auto in = connectedInPort(3, {{"dataport.buffer.length", test.length}});
    std::size_t accepted = 0;
    // Five writes are more than the longest buffer here can hold, so the number accepted is its
    // length.
    for (int i = 0; i < 5; ++i) accepted += write(std::to_string(i)) ? 1 : 0;
    EXPECT_EQ(accepted, test.accepted);
    EXPECT_EQ(readAll(*in).size(), test.accepted);
  }
}

// The 1.x constructor that 1.x components may still use: its buffer size
// counts, its blocking flags and timeouts do not make a full buffer block.
TEST_F(InPortTest, TheLongOneXConstructorTakesTheBufferSizeAlone) {
  RTC::InPort<RTC::TimedString> in("in", received, 2, true, true, 5000, 5000);
  in.setOwner(RTC::RTObject::_nil(), "Receiver0");
  connectPorts(out.getPortRef(), in.getPortRef(), {});
  EXPECT_TRUE(write("1"));
  EXPECT_TRUE(write("2"));
  EXPECT_FALSE(write("3"));
  EXPECT_EQ(readAll(in), (std::vector<std::string>{"1", "2"}));
}

TEST_F(InPortTest, NonPositiveBufsizeFallsBackToTheDefault) {
  // A length of 0 does not make a buffer without room. The default of 64 applies, so samples 0 to
  // 63 fit and the 65th write is refused.
  auto in = connectedInPort(0);
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(write(std::to_string(i)));
  EXPECT_FALSE(write("64"));
  EXPECT_EQ(readAll(*in).size(), 64u);
}

TEST_F(InPortTest, DoNothingPolicyRefusesLikeTheDefault) {
  auto in = connectedInPort(1, {{"dataport.buffer.write.full_policy", "do_nothing"}});
  EXPECT_TRUE(write("1"));
  EXPECT_FALSE(write("2"));
  EXPECT_EQ(readAll(*in), (std::vector<std::string>{"1"}));
}

TEST_F(InPortTest, OverwritePolicyKeepsTheNewest) {
  auto in = connectedInPort(2, {{"dataport.buffer.write.full_policy", "overwrite"}});
  // Each write succeeds although only two samples fit: "3" pushes out "1" and "4" pushes out "2",
  // so the sender does not learn of the loss.
  for (const char* text : {"1", "2", "3", "4"}) EXPECT_TRUE(write(text));
  EXPECT_EQ(readAll(*in), (std::vector<std::string>{"3", "4"}));
}

TEST_F(InPortTest, BlockPolicyGivesUpAfterTheTimeout) {
  // The timeout is given in seconds, so "0.2" is the 200 ms checked below.
  auto in = connectedInPort(1, {{"dataport.buffer.write.full_policy", "block"},
                                {"dataport.buffer.write.timeout", "0.2"}});
  ASSERT_TRUE(write("1"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(write("2"));
  // Only the lower limit is checked, so a slow machine cannot fail the test. The read that follows
  // shows that the write that gave up stored nothing.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(readAll(*in), (std::vector<std::string>{"1"}));
}

TEST_F(InPortTest, BlockPolicyLetsTheWriteThroughOnceTheReaderMakesRoom) {
  // A timeout that no busy machine reaches: only the read ends the wait.
  auto in = connectedInPort(
      1, {{"dataport.buffer.write.full_policy", "block"}, {"dataport.buffer.write.timeout", "60"}});
  ASSERT_TRUE(write("1"));
  // The read comes a little later, so that the write is waiting by then.
  auto reader = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return in->read();
  });
  EXPECT_TRUE(write("2"));
  // Waits for the reading thread to end. That thread writes to received, so this thread must not
  // look at the variable before get() has returned.
  EXPECT_TRUE(reader.get());
  EXPECT_STREQ(received.data.in(), "1");
  EXPECT_EQ(readAll(*in), (std::vector<std::string>{"2"}));
}

TEST_F(InPortTest, SamplesOfSeveralConnectionsAreReadInArrivalOrder) {
  auto in = connectedInPort(8);
  RTC::TimedString otherSample;
  RTC::OutPort<RTC::TimedString> other("other", otherSample);
  other.setOwner(RTC::RTObject::_nil(), "Sender1");
  // Here the InPort is named first and the OutPort second, the reverse of what connectedInPort()
  // does.
  connectPorts(in->getPortRef(), other.getPortRef());

  ASSERT_TRUE(write("a1"));
  otherSample = timedString("b1");
  ASSERT_TRUE(other.write());
  ASSERT_TRUE(write("a2"));
  otherSample = timedString("b2");
  ASSERT_TRUE(other.write());
  // The two senders take turns, so reading one connection after the other would give a1, a2, b1,
  // b2 and fail.
  EXPECT_EQ(readAll(*in), (std::vector<std::string>{"a1", "b1", "a2", "b2"}));
}

TEST_F(InPortTest, EachConnectionHasItsOwnBuffer) {
  // With room for one sample, "a" fills the first connection's buffer and "a again" is refused.
  // The write from other still succeeds, which a buffer shared by both connections would not
  // allow.
  auto in = connectedInPort(1);
  RTC::TimedString otherSample = timedString("b");
  RTC::OutPort<RTC::TimedString> other("other", otherSample);
  other.setOwner(RTC::RTObject::_nil(), "Sender1");
  connectPorts(other.getPortRef(), in->getPortRef());
  ASSERT_TRUE(write("a"));
  EXPECT_FALSE(write("a again"));
  EXPECT_TRUE(other.write());
  EXPECT_EQ(readAll(*in), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace testing_support
