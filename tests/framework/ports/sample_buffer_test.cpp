// The receive FIFO of one connection and the connector options that shape it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "orb/OrbRuntime.h"
#include "ports/ConnectorProperties.h"
#include "ports/SampleBuffer.h"

namespace RTC {
namespace detail {
namespace {

// Only the size is set, so the tests steer the byte accounting without allocating payloads, and
// the distinct sizes double as labels that show which samples survived and in what order.
CdrSample sampleOfSize(std::size_t size) {
  CdrSample sample;
  sample.size = size;
  return sample;
}

// maxBytes keeps its default here, so a test built on these options meets only the length limit,
// plus a port bound where it passes one. The timeout matters only to tests that use
// FullPolicy::Block.
BufferOptions options(std::size_t length, FullPolicy policy,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(1000)) {
  BufferOptions result;
  result.length = length;
  result.fullPolicy = policy;
  result.writeTimeout = timeout;
  return result;
}

// Relies on take returning false once nothing is stored. It empties the buffer, so besides reading
// the contents it also makes room for the writes that follow it.
std::vector<std::size_t> drain(SampleBuffer& buffer) {
  std::vector<std::size_t> sizes;
  CdrSample sample;
  while (buffer.take(sample)) sizes.push_back(sample.size);
  return sizes;
}

TEST(SampleBufferTest, KeepsArrivalOrderWithIncreasingSequenceNumbers) {
  SampleBuffer buffer(options(4, FullPolicy::Refuse));
  std::uint64_t sequence = 0;
  // With nothing stored there is no sequence number to report, so the call has to return false.
  EXPECT_FALSE(buffer.oldest(sequence));
  for (std::size_t size : {1, 2, 3}) {
    EXPECT_EQ(buffer.write(sampleOfSize(size)), SampleBuffer::WriteResult::Stored);
  }
  std::uint64_t first = 0;
  ASSERT_TRUE(buffer.oldest(first));
  CdrSample taken;
  ASSERT_TRUE(buffer.take(taken));
  // oldest only looks: the sample it numbered is still there for take, which must hand out that
  // same number.
  EXPECT_EQ(taken.sequence, first);
  std::uint64_t second = 0;
  ASSERT_TRUE(buffer.oldest(second));
  // Only growth is required, not steps of one.
  EXPECT_GT(second, first);
  EXPECT_EQ(drain(buffer), (std::vector<std::size_t>{2, 3}));
  EXPECT_TRUE(buffer.empty());
}

TEST(SampleBufferTest, RefusePolicyKeepsWhatIsStored) {
  SampleBuffer buffer(options(2, FullPolicy::Refuse));
  buffer.write(sampleOfSize(1));
  buffer.write(sampleOfSize(2));
  EXPECT_EQ(buffer.write(sampleOfSize(3)), SampleBuffer::WriteResult::Full);
  EXPECT_EQ(drain(buffer), (std::vector<std::size_t>{1, 2}));
  // The refusal is not sticky: once drained, the same buffer stores again.
  EXPECT_EQ(buffer.write(sampleOfSize(4)), SampleBuffer::WriteResult::Stored);
}

TEST(SampleBufferTest, OverwritePolicyDropsTheOldest) {
  SampleBuffer buffer(options(2, FullPolicy::Overwrite));
  buffer.write(sampleOfSize(1));
  buffer.write(sampleOfSize(2));
  // With room for two, storing 3 pushes out 1 and leaves 2 and 3. The separate result tells the
  // writer that an unread sample was lost.
  EXPECT_EQ(buffer.write(sampleOfSize(3)), SampleBuffer::WriteResult::StoredOverwriting);
  EXPECT_EQ(drain(buffer), (std::vector<std::size_t>{2, 3}));
}

TEST(SampleBufferTest, BlockPolicyWaitsForRoom) {
  // The 30 s timeout is far beyond the 50 ms probe below, so a Stored result can only come from
  // the take that frees the single slot.
  SampleBuffer buffer(options(1, FullPolicy::Block, std::chrono::seconds(30)));
  buffer.write(sampleOfSize(1));
  // The future is declared after the buffer and so is destroyed first. A future from std::async
  // waits for its task, which keeps the buffer alive for the writer even when an assertion leaves
  // the test early.
  auto writer = std::async(std::launch::async, [&] { return buffer.write(sampleOfSize(2)); });
  EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  CdrSample taken;
  ASSERT_TRUE(buffer.take(taken));
  EXPECT_EQ(writer.get(), SampleBuffer::WriteResult::Stored);
  EXPECT_EQ(drain(buffer), (std::vector<std::size_t>{2}));
}

TEST(SampleBufferTest, BlockPolicyGivesUpAfterTheTimeout) {
  const auto timeout = std::chrono::milliseconds(100);
  SampleBuffer buffer(options(1, FullPolicy::Block, timeout));
  buffer.write(sampleOfSize(1));
  // Taken before the write starts, so the measured span covers the whole wait and cannot come out
  // shorter than the timeout.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(buffer.write(sampleOfSize(2)), SampleBuffer::WriteResult::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, timeout);
  // A write that timed out leaves nothing behind: its sample must not turn up later.
  EXPECT_EQ(drain(buffer), (std::vector<std::size_t>{1}));
}

// The bound on what the buffers of one port hold together: a sample that
// takes the port exactly to it is stored, one octet more is refused, and a
// read from any buffer makes room.
TEST(SampleBufferTest, PortBoundCountsEveryConnection) {
  // Only the second buffer changes policy. The first always refuses, so its results show the state
  // of the shared bound without any waiting.
  for (FullPolicy policy : {FullPolicy::Refuse, FullPolicy::Overwrite, FullPolicy::Block}) {
    SCOPED_TRACE(static_cast<int>(policy));
    // Made anew for each policy, so that octets left over from one round do not count in the next.
    auto port = std::make_shared<PortBytes>(100);
    SampleBuffer first(options(8, FullPolicy::Refuse), port);
    SampleBuffer second(options(8, policy, std::chrono::milliseconds(50)), port);
    // 101 octets can never fit under a bound of 100, so the expected result is Full for every
    // policy, even Block, where waiting could not help.
    EXPECT_EQ(second.write(sampleOfSize(101)), SampleBuffer::WriteResult::Full);
    ASSERT_EQ(first.write(sampleOfSize(60)), SampleBuffer::WriteResult::Stored);
    ASSERT_EQ(second.write(sampleOfSize(30)), SampleBuffer::WriteResult::Stored);
    // 60 in the first buffer plus 30 and 10 in this one make exactly 100.
    EXPECT_EQ(second.write(sampleOfSize(10)), SampleBuffer::WriteResult::Stored) << "at the bound";
    // Overwrite drops its own 30 and 10 for it and still finds no room.
    EXPECT_NE(second.write(sampleOfSize(41)), SampleBuffer::WriteResult::Stored) << "one over";
    // Both samples are expected to be still there under every policy. Dropping them could not have
    // helped: the first buffer's 60 plus 41 is 101, one over the bound.
    EXPECT_EQ(drain(second), (std::vector<std::size_t>{30, 10}));
    // The drain gave back 40 octets, so the port stands at 60 and this write takes it to 100
    // again.
    EXPECT_EQ(second.write(sampleOfSize(40)), SampleBuffer::WriteResult::Stored);
    // The first buffer holds one sample of its eight, so it is the port bound that refuses this
    // single octet, not the length.
    EXPECT_EQ(first.write(sampleOfSize(1)), SampleBuffer::WriteResult::Full);
    EXPECT_EQ(drain(first), (std::vector<std::size_t>{60}));
    // Draining the first buffer leaves only the 40 held here, and 40 plus 60 is again exactly 100.
    EXPECT_EQ(second.write(sampleOfSize(60)), SampleBuffer::WriteResult::Stored);
  }
}

TEST(SampleBufferTest, WriterBlockedByThePortBoundWakesWhenAnotherBufferIsRead) {
  auto port = std::make_shared<PortBytes>(100);
  SampleBuffer first(options(8, FullPolicy::Refuse), port);
  SampleBuffer second(options(8, FullPolicy::Block, std::chrono::seconds(30)), port);
  ASSERT_EQ(first.write(sampleOfSize(100)), SampleBuffer::WriteResult::Stored);
  // The second buffer is itself empty; the writer waits only because the first holds all 100
  // octets. The wake-up therefore has to travel from a read on one buffer to a writer waiting on
  // another.
  auto writer = std::async(std::launch::async, [&] { return second.write(sampleOfSize(50)); });
  EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  CdrSample taken;
  ASSERT_TRUE(first.take(taken));
  EXPECT_EQ(writer.get(), SampleBuffer::WriteResult::Stored);
}

TEST(SampleBufferTest, ABufferThatGoesGivesItsOctetsBack) {
  auto port = std::make_shared<PortBytes>(100);
  SampleBuffer kept(options(8, FullPolicy::Refuse), port);
  {
    SampleBuffer gone(options(8, FullPolicy::Refuse), port);
    ASSERT_EQ(gone.write(sampleOfSize(100)), SampleBuffer::WriteResult::Stored);
    // Shows that the port is full because of the other buffer, so the success after the scope ends
    // can only come from its destruction with the sample still unread.
    EXPECT_EQ(kept.write(sampleOfSize(1)), SampleBuffer::WriteResult::Full);
  }
  EXPECT_EQ(kept.write(sampleOfSize(100)), SampleBuffer::WriteResult::Stored);
}

TEST(SampleBufferTest, CloseWakesABlockedWriterAndKeepsUnreadSamples) {
  SampleBuffer buffer(options(1, FullPolicy::Block, std::chrono::seconds(30)));
  buffer.write(sampleOfSize(1));
  auto writer = std::async(std::launch::async, [&] { return buffer.write(sampleOfSize(2)); });
  EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  buffer.close();
  // Closed, not TimedOut: the writer is woken by close and its sample is not stored, as the final
  // drain confirms.
  EXPECT_EQ(writer.get(), SampleBuffer::WriteResult::Closed);
  EXPECT_TRUE(buffer.closed());
  EXPECT_EQ(buffer.write(sampleOfSize(3)), SampleBuffer::WriteResult::Closed);
  EXPECT_EQ(drain(buffer), (std::vector<std::size_t>{1}));
}

// Anys holding strings need the ORB's code sets.
SDOPackage::NVList connector(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Runs on every call, so init has to accept being repeated within one process. The endpoint
  // names loopback and leaves the port number for the ORB to choose.
  OrbRuntime::instance().init({"-ORBendPoint", "giop:tcp:127.0.0.1:"});
  SDOPackage::NVList list;
  for (const auto& entry : entries) appendString(list, entry.first.c_str(), entry.second);
  return list;
}

TEST(ConnectionOptionsTest, DirectionKeysOverrideCommonKeysAndDefaultsFillGaps) {
  const coil::Properties options =
      connectionOptions(connector({{"dataport.buffer.length", "8"},
                                   {"dataport.inport.buffer.length", "16"},
                                   {"dataport.outport.buffer.length", "32"},
                                   {"unrelated.key", "x"}}),
                        "inport");
  // The inport value 16 beats the common 8, and the outport value 32 is ignored because the
  // options are asked for "inport". The "dataport." prefix and the direction are gone from the
  // resulting key.
  EXPECT_EQ(options.getProperty("buffer.length"), "16");
  EXPECT_EQ(options.getProperty("dataflow_type"), "push");
  EXPECT_EQ(options.getProperty("interface_type"), "corba_cdr");
  EXPECT_EQ(options.getProperty("subscription_type"), "flush");
  EXPECT_FALSE(options.hasKey("unrelated.key"));
}

struct BufferCase {
  std::vector<std::pair<std::string, std::string>> entries;
  // When false, the expected values after it are placeholders that the test never compares.
  bool valid;
  std::size_t length;
  FullPolicy policy;
  long long timeoutMs;
  // 536870912 octets, the default limit. Rows that leave this field out expect it unchanged, and
  // the row asking for 536870913 is one octet above it and gets cut back.
  std::size_t maxBytes = 512 << 20;
};

TEST(ConnectionOptionsTest, BufferOptions) {
  // Blanks around a number are accepted, policy names ignore case, and the timeout is given in
  // seconds, so "0.25" becomes 250 ms. Too large is treated in two ways: 18446744073709551615
  // still fits 64 bits and is lowered to 64, while a number beyond 64 bits is an error.
  const BufferCase cases[] = {
      {{}, true, 64, FullPolicy::Refuse, 1000},
      {{{"dataport.buffer.length", " 3 "}}, true, 3, FullPolicy::Refuse, 1000},
      {{{"dataport.buffer.write.full_policy", "OverWrite"}}, true, 64, FullPolicy::Overwrite, 1000},
      {{{"dataport.buffer.write.full_policy", "do_nothing"}}, true, 64, FullPolicy::Refuse, 1000},
      {{{"dataport.buffer.write.full_policy", "block"}, {"dataport.buffer.write.timeout", "0.25"}},
       true,
       64,
       FullPolicy::Block,
       250},
      {{{"dataport.buffer.length", "0"}}, false, 0, FullPolicy::Refuse, 0},
      {{{"dataport.buffer.length", "-2"}}, false, 0, FullPolicy::Refuse, 0},
      {{{"dataport.buffer.length", "4x"}}, false, 0, FullPolicy::Refuse, 0},
      {{{"dataport.buffer.length", "99999999999999999999999"}}, false, 0, FullPolicy::Refuse, 0},
      {{{"dataport.buffer.write.full_policy", "drop"}}, false, 0, FullPolicy::Refuse, 0},
      {{{"dataport.buffer.write.timeout", "soon"}}, false, 0, FullPolicy::Refuse, 0},
      {{{"dataport.buffer.write.timeout", "nan"}}, false, 0, FullPolicy::Refuse, 0},
      {{{"dataport.buffer.write.timeout", "1e9"}}, false, 0, FullPolicy::Refuse, 0},
      // A connection may lower the port's own limits, never raise them.
      {{{"dataport.buffer.length", "18446744073709551615"}}, true, 64, FullPolicy::Refuse, 1000},
      {{{"dataport.inport.buffer.length", "65"}}, true, 64, FullPolicy::Refuse, 1000},
      {{{"dataport.buffer.max_bytes", "1000"}}, true, 64, FullPolicy::Refuse, 1000, 1000},
      {{{"dataport.buffer.max_bytes", "18446744073709551615"}},
       true,
       64,
       FullPolicy::Refuse,
       1000,
       512 << 20},
      {{{"dataport.buffer.max_bytes", "536870913"}}, true, 64, FullPolicy::Refuse, 1000, 512 << 20},
      {{{"dataport.buffer.max_bytes", "0"}}, false, 0, FullPolicy::Refuse, 0},
  };
  for (const BufferCase& test : cases) {
    SCOPED_TRACE(test.entries.empty() ? "no entries"
                                      : test.entries[0].first + "=" + test.entries[0].second);
    BufferOptions buffer;
    std::string error;
    // The default BufferOptions act as the port's own limits, which is where the expected 64, 1000
    // ms and 512 MiB come from.
    const bool valid = parseBufferOptions(connectionOptions(connector(test.entries), "inport"),
                                          BufferOptions(), BufferBounds::LowerOnly, buffer, error);
    ASSERT_EQ(valid, test.valid) << error;
    if (!valid) {
      EXPECT_FALSE(error.empty());
      // After a rejection only the error text counts; the contents of buffer are not looked at.
      continue;
    }
    EXPECT_EQ(buffer.length, test.length);
    EXPECT_EQ(buffer.fullPolicy, test.policy);
    EXPECT_EQ(buffer.writeTimeout.count(), test.timeoutMs);
    EXPECT_EQ(buffer.maxBytes, test.maxBytes);
  }
}

// A sender's own buffer is its own to size.
TEST(ConnectionOptionsTest, FreeBoundsMayRaiseTheLocalLimits) {
  BufferOptions local;
  local.length = 8;
  BufferOptions buffer;
  std::string error;
  ASSERT_TRUE(parseBufferOptions(
      connectionOptions(connector({{"dataport.buffer.length", "20"}}), "outport"), local,
      BufferBounds::Free, buffer, error))
      << error;
  // Under LowerOnly a request above the local length is cut down to it; with Free the 20 stands
  // although the local length is 8.
  EXPECT_EQ(buffer.length, 20u);
}

TEST(ConnectionOptionsTest, ByteOrder) {
  // The first name in the list decides, so "little,big" gives little and " BIG , little" gives
  // big, with blanks and case ignored. An absent key means little.
  const struct {
    const char* value;  // nullptr: key absent
    bool valid;
    bool little;
  } cases[] = {
      {nullptr, true, true}, {"little,big", true, true}, {" BIG , little", true, false},
      {"big", true, false},  {"middle", false, true},    {"", false, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.value ? test.value : "(absent)");
    std::vector<std::pair<std::string, std::string>> entries;
    if (test.value) entries.emplace_back("dataport.serializer.cdr.endian", test.value);
    // Starts as false so that the rows expecting little pass only if the parser really sets it,
    // including the one where the key is absent.
    bool little = false;
    EXPECT_EQ(parseByteOrder(connectionOptions(connector(entries), "outport"), little), test.valid);
    if (test.valid) {
      EXPECT_EQ(little, test.little);
    }
  }
}

}  // namespace
}  // namespace detail
}  // namespace RTC
