// Connections and activations made at start-up from -o keys, between two
// component processes under a real omniNames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/NameServer.h"
#include "support/SampleComponents.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace testing_support {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

const std::chrono::seconds kTimeout(15);

class PreconnectTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(receiver.waitRegistered()) << receiver.process().errors(); }

  // The receiver's address as another process names it.
  std::string receiverUrl(const std::string& contextPath) const {
    return "rtcname://" + names.address() + "/" + contextPath + "/SampleReceiver0";
  }

  // Starts the sender with the two keys and waits until it is registered.
  std::unique_ptr<SampleComponent> startSender(const std::string& preconnect,
                                               const std::string& preactivation) {
    auto sender = std::make_unique<SampleComponent>(
        "sample_sender", "SampleSender0", names, logs,
        std::vector<std::string>{"manager.components.preconnect:" + preconnect,
                                 "manager.components.preactivation:" + preactivation});
    EXPECT_TRUE(sender->waitRegistered()) << sender->process().errors();
    return sender;
  }

  NameServer names;
  TempDir logs;
  SampleComponent receiver{"sample_receiver", "SampleReceiver0", names, logs};
};

TEST_F(PreconnectTest, ConnectsAndActivatesAtStartUp) {
  auto sender = startSender("SampleSender0.out?port=" + receiverUrl(hostContext()) +
                                ".in&subscription_type=flush&dataport.buffer.length=8",
                            "SampleSender0, " + receiverUrl("*"));
  EXPECT_TRUE(sender->process().waitForOutput("activated", kTimeout));
  EXPECT_TRUE(receiver.process().waitForOutput("activated", kTimeout));

  const std::vector<std::string> shown = rows(runRtcctl({"cat", receiver.port("in")}).output);
  EXPECT_THAT(shown, Contains("Ports SampleSender0.out, SampleReceiver0.in"));
  EXPECT_THAT(shown, Contains("dataport.subscription_type flush"));
  EXPECT_THAT(shown, Contains("dataport.buffer.length 8"));
  EXPECT_THAT(shown, Contains("dataport.dataflow_type push"));

  sender->process().write("write 100\n");
  EXPECT_TRUE(waitFor([&] { return sampleLines(receiver.process().output(), "read").size() == 1; },
                      kTimeout));
  EXPECT_EQ(sender->process().errors(), "");
}

TEST_F(PreconnectTest, FailingEntriesAreSkippedWithOneWarningEach) {
  const std::string badConnect = "Missing0.out?port=SampleReceiver0.in";
  const std::string badActivate = receiverUrl("nowhere.host_cxt");
  auto sender = startSender(badConnect + ", SampleSender0.out?port=" + receiverUrl("*") + ".in",
                            badActivate + ", SampleSender0");
  EXPECT_TRUE(sender->process().waitForOutput("activated", kTimeout));
  EXPECT_TRUE(sender->process().waitForErrors("\n", kTimeout, 2)) << sender->process().errors();

  const std::string errors = sender->process().errors();
  EXPECT_EQ(countOf(errors, "\n"), 2) << errors;
  EXPECT_EQ(countOf(errors, "manager.components.preconnect: skipped '" + badConnect +
                                "': no component 'Missing0'\n"),
            1)
      << errors;
  EXPECT_EQ(countOf(errors, "manager.components.preactivation: skipped '" + badActivate +
                                "': no component '" + badActivate + "'\n"),
            1)
      << errors;
  EXPECT_TRUE(waitFor([&] { return countOf(sender->log(), "skipped") == 2; }, kTimeout))
      << sender->log();

  // The good entries after the bad ones were still made.
  EXPECT_THAT(rows(runRtcctl({"cat", sender->port("out")}).output),
              Contains("Ports SampleSender0.out, SampleReceiver0.in"));
  EXPECT_THAT(receiver.process().output(), ::testing::Not(HasSubstr("activated")));
  EXPECT_EQ(sender->process().errors(), errors) << "no more warnings later";
}

}  // namespace
}  // namespace testing_support
