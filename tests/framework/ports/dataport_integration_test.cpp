// TimedString samples between two component processes over connections
// made with rtcctl, under a real omniNames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include "support/NameServer.h"
#include "support/SampleComponents.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace testing_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// An upper limit for the two wait helpers, shared by the small samples and the 64 MiB one.
const std::chrono::seconds kDeliveryTimeout(120);
const char kFlush[] = "dataport.subscription_type=flush";

// Drives two component processes from outside: commands go to the sender's input, rtcctl connects
// and activates, and the results are parsed from what both processes print. A test therefore waits
// for printed lines before it compares anything.
class DataPortTest : public ::testing::Test {
 protected:
  // Starts both components; `receiverOptions` go to the receiver as -o values.
  void start(const std::vector<std::string>& receiverOptions = {}) {
    sender = std::make_unique<SampleComponent>("sample_sender", "SampleSender0", names, logs);
    receiver = std::make_unique<SampleComponent>("sample_receiver", "SampleReceiver0", names, logs,
                                                 receiverOptions);
    // Both must be registered before rtcctl is used, since it is given their paths and ports by
    // name.
    ASSERT_TRUE(sender->waitRegistered()) << sender->process().errors();
    ASSERT_TRUE(receiver->waitRegistered()) << receiver->process().errors();
  }

  void rtcctl(const std::vector<std::string>& args) {
    const CommandResult result = runRtcctl(args);
    ASSERT_EQ(result.status, 0) << result.errors;
  }

  // flush: write() has delivered, or says it has not, when it returns.
  void connectAndActivate(bool outPortFirst = true) {
    // The order of the ports on the command line is what DataPortOrderTest varies; the connection
    // and its properties are otherwise the same.
    if (outPortFirst)
      rtcctl({"connect", sender->port("out"), receiver->port("in"), "-p", kFlush});
    else
      rtcctl({"connect", receiver->port("in"), sender->port("out"), "-p", kFlush});
    // The receiver is activated first, so the reading side is asked to start before the sender can
    // be told to write.
    rtcctl({"activate", receiver->path()});
    rtcctl({"activate", sender->path()});
  }

  // The whole output is parsed anew at each call, so the list runs from the start of the process.
  // Indexes and counts in the tests are totals, not numbers since the last command.
  std::vector<SampleLine> writes() { return sampleLines(sender->process().output(), "write"); }
  std::vector<SampleLine> reads() { return sampleLines(receiver->process().output(), "read"); }

  // Counts refused writes as well as accepted ones; look at SampleLine::ok to tell them apart.
  bool waitForWrites(std::size_t count) {
    return waitFor([&] { return writes().size() >= count; }, kDeliveryTimeout);
  }
  bool waitForReads(std::size_t count) {
    return waitFor([&] { return reads().size() >= count; }, kDeliveryTimeout);
  }

  // Members are destroyed in reverse order, so both components go before the name server and the
  // log directory they were started with. Keep these two declared first.
  NameServer names;
  TempDir logs;
  std::unique_ptr<SampleComponent> sender;
  std::unique_ptr<SampleComponent> receiver;
};

// The received samples are exactly the accepted writes, in order and intact.
void expectDeliveredAsAccepted(const std::vector<SampleLine>& written,
                               const std::vector<SampleLine>& received) {
  // Holds pointers into written, which outlives this function's use of them.
  std::vector<const SampleLine*> accepted;
  for (const SampleLine& line : written)
    if (line.ok) accepted.push_back(&line);
  // Must stop here on a mismatch, because the loop below indexes both lists with the same i.
  ASSERT_EQ(received.size(), accepted.size());
  for (std::size_t i = 0; i < received.size(); ++i) {
    SCOPED_TRACE("sample " + std::to_string(i));
    EXPECT_EQ(received[i].seq, accepted[i]->seq);
    EXPECT_EQ(received[i].length, accepted[i]->length);
    EXPECT_EQ(received[i].hash, accepted[i]->hash);
  }
}

class DataPortOrderTest : public DataPortTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DataPortOrderTest, SamplesArriveIntactAndInOrder) {
  start();
  connectAndActivate(GetParam());
  // Five commands make seven samples, since the last one writes three. The sizes run from an empty
  // text to 67108864 characters, which is 64 MiB.
  sender->process().write("write 0\nwrite 1024\nwrite 4194304\nwrite 67108864\nwrite 1024 3\n");
  ASSERT_TRUE(waitForReads(7)) << receiver->process().errors() << sender->process().errors();

  const std::vector<SampleLine> written = writes();
  ASSERT_EQ(written.size(), 7u);
  const std::size_t sizes[] = {0, 1024, 4194304, 67108864, 1024, 1024, 1024};
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE("write " + std::to_string(i));
    EXPECT_TRUE(written[i].ok);
    EXPECT_EQ(written[i].length, sizes[i]);
  }
  expectDeliveredAsAccepted(written, reads());
}

INSTANTIATE_TEST_SUITE_P(ConnectOrder, DataPortOrderTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OutPortFirst" : "InPortFirst";
                         });

TEST_F(DataPortTest, BurstBeyondTheBufferLosesNothingSilently) {
  // One read per 20 ms period: the burst overruns the 64-sample buffer
  // unless a write takes as long, which not even a busy machine makes it.
  start({"sample_receiver.reads_per_cycle:1", "exec_cxt.periodic.rate:50"});
  connectAndActivate();
  // At 50 reads a second, 400 samples would need about 8 seconds to be read, far longer than a
  // buffer of 64 can cover if the writes come quickly.
  const std::size_t burst = 400;
  sender->process().write("write 1024 " + std::to_string(burst) + "\n");
  ASSERT_TRUE(waitForWrites(burst)) << sender->process().errors();

  const std::vector<SampleLine> written = writes();
  std::size_t accepted = 0;
  for (const SampleLine& line : written) accepted += line.ok ? 1 : 0;
  // Guards the test itself: without at least one refusal, the comparison below would say nothing
  // about a full buffer.
  EXPECT_LT(accepted, burst) << "the burst never filled the buffer; the test proves nothing";
  EXPECT_GE(accepted, 64u) << "a free buffer refused samples";
  // The reader is still emptying its buffer after the last write, so wait for as many reads as
  // there were accepted writes before comparing.
  ASSERT_TRUE(waitForReads(accepted)) << receiver->process().errors();
  expectDeliveredAsAccepted(written, reads());

  // Each side logs the first refusal and then at most one summary a second.
  const double burstSeconds = (written.back().time - written.front().time) / 1e9;
  // The cast drops the fraction, and the 2 leaves room for the first refusal and one more summary:
  // a burst of 3.4 seconds allows 2 + 3 = 5 lines.
  const int allowed = 2 + static_cast<int>(burstSeconds);
  EXPECT_LE(countOf(sender->log(), "the receiver refused a sample"), allowed) << sender->log();
  EXPECT_GE(countOf(sender->log(), "the receiver refused a sample"), 1);
  EXPECT_LE(countOf(receiver->log(), "buffer full"), allowed) << receiver->log();
  EXPECT_GE(countOf(receiver->log(), "buffer full"), 1);
}

TEST_F(DataPortTest, DisconnectStopsDelivery) {
  start();
  connectAndActivate();
  sender->process().write("write 16\n");
  ASSERT_TRUE(waitForReads(1));

  rtcctl({"disconnect", sender->port("out"), receiver->port("in")});
  // Both ends are asked, since a connection forgotten by one port could still be listed by the
  // other.
  for (const SampleComponent* component : {sender.get(), receiver.get()}) {
    const CommandResult shown = runRtcctl({"cat", component->path()});
    EXPECT_THAT(shown.output, HasSubstr("Connections: none"));
    // The space matters: "Connections: none" does not contain "Connection ", so this catches only
    // the entry of a single connection.
    EXPECT_THAT(shown.output, Not(HasSubstr("Connection ")));
  }
  sender->process().write("write 16 2\n");
  ASSERT_TRUE(waitForWrites(3));
  const std::vector<SampleLine> written = writes();
  EXPECT_FALSE(written[1].ok);
  EXPECT_FALSE(written[2].ok);

  // Connected again, delivery resumes with the next sample; the refused
  // ones never arrive.
  rtcctl({"connect", sender->port("out"), receiver->port("in"), "-p", kFlush});
  sender->process().write("write 16\n");
  ASSERT_TRUE(waitForReads(2));
  // Refused writes use up sequence numbers too. Sample 0 was delivered, 1 and 2 were refused, so
  // the second sample read is number 3.
  EXPECT_EQ(reads()[1].seq, 3u);
  ASSERT_TRUE(waitForWrites(4));  // the sender reports after the receiver has it
  EXPECT_TRUE(writes()[3].ok);
}

TEST_F(DataPortTest, KilledReceiverIsDroppedAndTheSenderRunsOn) {
  start();
  connectAndActivate();
  sender->process().write("write 1024 5\n");
  // All five must be read before the kill, so that the failures checked later belong only to the
  // writes after it.
  ASSERT_TRUE(waitForReads(5));

  // SIGKILL cannot be caught, so the receiver gets no chance to disconnect and the sender has to
  // find out by itself.
  receiver->process().signal(SIGKILL);
  ASSERT_GE(receiver->process().wait(), 0);
  sender->process().write("write 1024 3\n");
  ASSERT_TRUE(waitForWrites(8)) << sender->process().errors();
  const std::vector<SampleLine> written = writes();
  // The writes are counted over the whole test: 0 to 4 came before the kill, 5 to 7 after it.
  for (std::size_t i = 5; i < 8; ++i) EXPECT_FALSE(written[i].ok) << "write " << i;

  EXPECT_TRUE(sender->process().running());
  const CommandResult shown = runRtcctl({"cat", sender->port("out")});
  EXPECT_EQ(shown.status, 0) << shown.errors;
  EXPECT_THAT(shown.output, HasSubstr("Connections: none"));
  // Losing the receiver must not put the sending component into an error state.
  const CommandResult listed = runRtcctl({"ls", "-l", sender->path()});
  EXPECT_THAT(listed.output, HasSubstr("Active"));
}

}  // namespace
}  // namespace testing_support
