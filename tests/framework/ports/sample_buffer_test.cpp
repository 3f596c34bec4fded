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

CdrSample sampleOfSize(std::size_t size) {
  CdrSample sample;
  sample.size = size;
  return sample;
}

BufferOptions options(std::size_t length, FullPolicy policy,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(1000)) {
  BufferOptions result;
  result.length = length;
  result.fullPolicy = policy;
  result.writeTimeout = timeout;
  return result;
}

std::vector<std::size_t> drain(SampleBuffer& buffer) {
  std::vector<std::size_t> sizes;
  CdrSample sample;
  while (buffer.take(sample)) sizes.push_back(sample.size);
  return sizes;
}

TEST(SampleBufferTest, KeepsArrivalOrderWithIncreasingSequenceNumbers) {
  SampleBuffer buffer(options(4, FullPolicy::Refuse));
  std::uint64_t sequence = 0;
  EXPECT_FALSE(buffer.oldest(sequence));
  for (std::size_t size : {1, 2, 3}) {
    EXPECT_EQ(buffer.write(sampleOfSize(size)), SampleBuffer::WriteResult::Stored);
  }
  std::uint64_t first = 0;
  ASSERT_TRUE(buffer.oldest(first));
  CdrSample taken;
  ASSERT_TRUE(buffer.take(taken));
  EXPECT_EQ(taken.sequence, first);
  std::uint64_t second = 0;
  ASSERT_TRUE(buffer.oldest(second));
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
  EXPECT_EQ(buffer.write(sampleOfSize(4)), SampleBuffer::WriteResult::Stored);
}

TEST(SampleBufferTest, OverwritePolicyDropsTheOldest) {
  SampleBuffer buffer(options(2, FullPolicy::Overwrite));
  buffer.write(sampleOfSize(1));
  buffer.write(sampleOfSize(2));
  EXPECT_EQ(buffer.write(sampleOfSize(3)), SampleBuffer::WriteResult::StoredOverwriting);
  EXPECT_EQ(drain(buffer), (std::vector<std::size_t>{2, 3}));
}

TEST(SampleBufferTest, BlockPolicyWaitsForRoom) {
  SampleBuffer buffer(options(1, FullPolicy::Block, std::chrono::seconds(30)));
  buffer.write(sampleOfSize(1));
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
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(buffer.write(sampleOfSize(2)), SampleBuffer::WriteResult::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, timeout);
  EXPECT_EQ(drain(buffer), (std::vector<std::size_t>{1}));
}

TEST(SampleBufferTest, CloseWakesABlockedWriterAndKeepsUnreadSamples) {
  SampleBuffer buffer(options(1, FullPolicy::Block, std::chrono::seconds(30)));
  buffer.write(sampleOfSize(1));
  auto writer = std::async(std::launch::async, [&] { return buffer.write(sampleOfSize(2)); });
  EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  buffer.close();
  EXPECT_EQ(writer.get(), SampleBuffer::WriteResult::Closed);
  EXPECT_TRUE(buffer.closed());
  EXPECT_EQ(buffer.write(sampleOfSize(3)), SampleBuffer::WriteResult::Closed);
  EXPECT_EQ(drain(buffer), (std::vector<std::size_t>{1}));
}

// Anys holding strings need the ORB's code sets.
SDOPackage::NVList connector(const std::vector<std::pair<std::string, std::string>>& entries) {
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
  EXPECT_EQ(options.getProperty("buffer.length"), "16");
  EXPECT_EQ(options.getProperty("dataflow_type"), "push");
  EXPECT_EQ(options.getProperty("interface_type"), "corba_cdr");
  EXPECT_EQ(options.getProperty("subscription_type"), "flush");
  EXPECT_FALSE(options.hasKey("unrelated.key"));
}

struct BufferCase {
  std::vector<std::pair<std::string, std::string>> entries;
  bool valid;
  std::size_t length;
  FullPolicy policy;
  long long timeoutMs;
};

TEST(ConnectionOptionsTest, BufferOptions) {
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
  };
  for (const BufferCase& test : cases) {
    SCOPED_TRACE(test.entries.empty() ? "no entries"
                                      : test.entries[0].first + "=" + test.entries[0].second);
    BufferOptions buffer;
    std::string error;
    const bool valid =
        parseBufferOptions(connectionOptions(connector(test.entries), "inport"), 64, buffer, error);
    ASSERT_EQ(valid, test.valid) << error;
    if (!valid) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(buffer.length, test.length);
    EXPECT_EQ(buffer.fullPolicy, test.policy);
    EXPECT_EQ(buffer.writeTimeout.count(), test.timeoutMs);
  }
}

TEST(ConnectionOptionsTest, ByteOrder) {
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
