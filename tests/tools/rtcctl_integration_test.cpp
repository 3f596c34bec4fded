// rtcctl against real component processes under a real omniNames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "support/ChildProcess.h"
#include "support/NameServer.h"
#include "support/SampleComponents.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace testing_support {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Gives each test its own name server and two registered, still inactive components. The order of
// the members matters: the components take names and logs in their constructors, and as members
// are destroyed in reverse, they go before the server and the log directory do.
class RtcctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so tests may take both components
    // as registered.
    ASSERT_TRUE(sender.waitRegistered()) << sender.process().errors();
    ASSERT_TRUE(receiver.waitRegistered()) << receiver.process().errors();
  }

  // Runs rtcctl and expects success with nothing on standard error.
  std::string succeed(const std::vector<std::string>& args) {
    const CommandResult result = runRtcctl(args);
    // These are EXPECT checks because ASSERT macros return without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    return result.output;
  }

  std::string server() const { return "/" + names.address(); }
  std::string context() const { return server() + "/" + hostContext(); }

  NameServer names;
  TempDir logs;
  SampleComponent sender{"sample_sender", "SampleSender0", names, logs};
  SampleComponent receiver{"sample_receiver", "SampleReceiver0", names, logs};
};

TEST_F(RtcctlTest, ListsContextsComponentsStatesAndPortCounts) {
  // A context is listed with a trailing '/', which sets it apart from components.
  EXPECT_EQ(succeed({"ls", server()}), hostContext() + "/\n");
  EXPECT_EQ(succeed({"ls", context()}), "SampleReceiver0.rtc\nSampleSender0.rtc\n");
  EXPECT_EQ(succeed({"ls", context() + "/"}), "SampleReceiver0.rtc\nSampleSender0.rtc\n");
  EXPECT_EQ(succeed({"ls", sender.path()}), "SampleSender0.rtc\n");

  // The counts read as total/connected for all, in, out and service ports. The sender's "1/0 0/0
  // 1/0 0/0" is one port, an output, with no connection.
  std::vector<std::string> listed = rows(succeed({"ls", "-l", context()}));
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0], "State All In Out Svc Name");
  EXPECT_THAT(listed, Contains("Inactive 1/0 1/0 0/0 0/0 SampleReceiver0.rtc"));
  EXPECT_THAT(listed, Contains("Inactive 1/0 0/0 1/0 0/0 SampleSender0.rtc"));
  EXPECT_THAT(rows(succeed({"ls", "-l", server()})), Contains("- - - - - " + hostContext() + "/"));

  // One connection raises the second number on both components, while only the receiver is
  // activated, so the sender must stay Inactive with 1/1.
  succeed({"connect", sender.port("out"), receiver.port("in")});
  succeed({"activate", receiver.path()});
  listed = rows(succeed({"ls", "-l", context()}));
  EXPECT_THAT(listed, Contains("Active 1/1 1/1 0/0 0/0 SampleReceiver0.rtc"));
  EXPECT_THAT(listed, Contains("Inactive 1/1 0/0 1/1 0/0 SampleSender0.rtc"));

  // A listing that cannot be written is a failure, not a silent success.
  ChildProcess full({"sh", "-c", "exec \"$0\" \"$@\" >/dev/full",
                     std::string(QUELVOX_BIN_DIR) + "/rtcctl", "ls", context()});
  EXPECT_EQ(full.wait(), 1);
  EXPECT_EQ(full.errors(), "rtcctl: cannot write the output\n");
}

// "/" is the name servers of RTCTREE_NAMESERVERS, listed only when they answer.
TEST_F(RtcctlTest, RootListsTheNameServersThatAnswer) {
  const std::string live = names.address();
  // A port number from freePort stands for a server that is not there, so the connection attempt
  // fails instead of reaching the test's own server.
  const std::string absent = "127.0.0.1:" + std::to_string(freePort());
  struct Case {
    std::string servers;
    std::vector<std::string> args;
    std::vector<std::string> rows;
    std::string error;  // the start of the line on standard error
    int status;
  };
  // The fourth case mixes both kinds: the live server is still listed, yet the status is 1 and the
  // absent one is reported. It also shows that a blank after the comma is accepted.
  const Case cases[] = {
      {live, {"ls"}, {live + "/"}, "", 0},
      {live, {"ls", "-l", "/"}, {"State All In Out Svc Name", "- - - - - " + live + "/"}, "", 0},
      {absent, {"ls"}, {}, "rtcctl: no name server at '" + absent + "': TRANSIENT", 1},
      {absent + ", " + live, {"ls"}, {live + "/"}, "rtcctl: no name server at '" + absent + "'", 1},
      {"127.0.0.1:port", {"ls"}, {}, "rtcctl: RTCTREE_NAMESERVERS: bad name server port", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.servers + " " + c.args.back());
    ::setenv("RTCTREE_NAMESERVERS", c.servers.c_str(), 1);
    // rtcctl takes the variable from the environment it inherits, so it is set just before this
    // run and removed right after it, which keeps it from leaking into later tests.
    const CommandResult result = runRtcctl(c.args);
    ::unsetenv("RTCTREE_NAMESERVERS");
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(rows(result.output), c.rows);
    if (c.error.empty()) {
      EXPECT_EQ(result.errors, "");
    } else {
      // Only the start is compared, since the text after it can vary; the newline count makes sure
      // there is a single message.
      EXPECT_THAT(result.errors, testing::StartsWith(c.error));
      EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    }
  }
}

TEST_F(RtcctlTest, CatShowsProfileContextAndConnections) {
  std::vector<std::string> shown = rows(succeed({"cat", sender.path()}));
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], "SampleSender0.rtc Inactive");
  // rows() has reduced the column layout to single blanks, so each expectation is a whole line
  // written as plain words.
  for (const char* row :
       {"Category Test", "Description Writes TimedString samples on command",
        "Instance name SampleSender0", "Type name SampleSender", "Vendor Quelvox", "Version 1.0.0",
        "Execution Context 0", "State Inactive", "Kind Periodic", "Rate 1000", "Running yes",
        "DataOutPort: out", "port.port_type DataOutPort",
        "dataport.data_type IDL:RTC/TimedString:1.0", "Connections: none"}) {
    EXPECT_THAT(shown, Contains(row));
  }

  // The input port is given first on purpose: the Ports row below must keep that order. A fixed
  // name and id make the Connection row predictable.
  succeed({"connect", receiver.port("in"), sender.port("out"), "-n", "link", "-i", "fixed-id", "-p",
           "dataport.subscription_type=flush"});
  // The connection must show the same from either end, so the loop asks for the sender's "out" and
  // then the receiver's "in".
  for (const SampleComponent* component : {&sender, &receiver}) {
    const std::string port = component == &sender ? "out" : "in";
    const std::string text = succeed({"cat", component->port(port)});
    shown = rows(text);
    EXPECT_THAT(shown, Contains("Connection link (id fixed-id)"));
    EXPECT_THAT(shown, Contains("Ports SampleReceiver0.in, SampleSender0.out"));
    EXPECT_THAT(shown, Contains("dataport.subscription_type flush"));
    EXPECT_THAT(shown, Contains("dataport.dataflow_type push"));
    // The object reference that the connection's properties can carry is long and of no use to a
    // reader, so neither its key nor its value may appear. The unsplit text is searched to cover
    // every line.
    EXPECT_THAT(text, Not(HasSubstr("inport_ior")));
    EXPECT_THAT(text, Not(HasSubstr("IOR:")));
  }
}

TEST_F(RtcctlTest, ActivateDeactivateAndExit) {
  succeed({"activate", sender.path()});
  // The component's own output shows that the callback ran, while the listing after it shows the
  // state that rtcctl reads back.
  EXPECT_TRUE(sender.process().waitForOutput("activated", std::chrono::seconds(5)));
  EXPECT_THAT(rows(succeed({"ls", "-l", sender.path()})),
              Contains("Active 1/0 0/0 1/0 0/0 SampleSender0.rtc"));

  // A second activation is refused, and the message must add the present state so that the user
  // sees why.
  const CommandResult again = runRtcctl({"activate", sender.path()});
  EXPECT_NE(again.status, 0);
  EXPECT_EQ(again.errors, "rtcctl: activate '" + sender.path() +
                              "' failed: PRECONDITION_NOT_MET (it is Active)\n");

  succeed({"deactivate", sender.path()});
  EXPECT_TRUE(sender.process().waitForOutput("deactivated", std::chrono::seconds(5)));
  EXPECT_THAT(rows(succeed({"cat", sender.path()})), Contains("State Inactive"));

  succeed({"exit", sender.path()});
  // Waiting for the process comes first, so the listing below is taken after its end. The sender
  // must then be gone altogether, not left as "*SampleSender0.rtc".
  EXPECT_EQ(sender.process().wait(std::chrono::seconds(10)), 0) << sender.process().errors();
  EXPECT_THAT(sender.process().output(), HasSubstr("finalized"));
  EXPECT_EQ(succeed({"ls", context()}), "SampleReceiver0.rtc\n");
}

// Each case starts a component with one callback that blocks, then asks for a transition that
// cannot finish. The message has to name the state the component is stuck in and the callback that
// may be holding it.
TEST_F(RtcctlTest, TransitionThatTimesOutSaysWhichCallbackHasNotReturned) {
  struct Case {
    const char* blocking;  // the lifecycle component's setting
    const char* blocked;   // its line once the blocking callback has begun
    const char* command;
    std::string error;  // after "rtcctl: COMMAND 'PATH' failed: "
  };
  // In the first case the component is already Active and held in onExecute when deactivate is
  // sent. In the second it is Inactive, and the activate command itself leads into the blocking
  // onActivated.
  const Case cases[] = {
      {"LIFECYCLE_BLOCK=1", "onExecute\n", "deactivate",
       "RTC_ERROR: it is still Active: its onExecute (or onDeactivated) has not returned "
       "within the execution context's transition timeout"},
      {"LIFECYCLE_BLOCK_ACTIVATED=1", "onActivated\n", "activate",
       "RTC_ERROR: it is still Inactive: the execution context did not run the activation "
       "within its transition timeout, as a callback on its thread (onActivated or an "
       "onExecute) has not returned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocking);
    const bool activating = std::string(c.command) == "activate";
    ChildProcess::Options options;
    options.environment = {c.blocking};
    // Deactivation needs an Active component, so only that case asks for activation at startup.
    if (!activating) options.environment.push_back("LIFECYCLE_ACTIVATE=1");
    // Started directly and not as a SampleComponent, which would pass a transition timeout of 10
    // s; here the transition is meant to time out.
    ChildProcess blocked(
        {std::string(TEST_PROGRAM_DIR) + "/lifecycle_component", "-o",
         "corba.nameservers:" + names.address(), "-o", "corba.endpoints:127.0.0.1:", "-o",
         "logger.file_name:" + logs.file("blocked%p.log")},
        options);
    const std::string path = context() + "/Lifecycle0.rtc";
    // The component registers some time after its process starts, so the path is polled until ls
    // succeeds. On a timeout the component's own errors are shown.
    ASSERT_TRUE(waitFor(
        [&] {
          return runRtcctl({"ls", path}).status == 0;
        },
        std::chrono::seconds(15)))
        << blocked.errors();
    // Deactivation is tried once onExecute blocks; activation blocks itself.
    if (!activating) {
      ASSERT_TRUE(blocked.waitForOutput(c.blocked, std::chrono::seconds(15))) << blocked.errors();
    }
    const CommandResult result = runRtcctl({c.command, path});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors,
              "rtcctl: " + std::string(c.command) + " '" + path + "' failed: " + c.error + "\n");
    // For activate this is the first check that the callback was entered, which proves that the
    // timeout came from the block and not from a component that did nothing.
    EXPECT_TRUE(blocked.waitForOutput(c.blocked, std::chrono::seconds(5)));
    // The component must still end cleanly on SIGINT after the failed transition. Waiting for it
    // here also frees the name Lifecycle0.rtc for the next round.
    blocked.signal(SIGINT);
    EXPECT_EQ(blocked.wait(std::chrono::seconds(15)), 0) << blocked.errors();
  }
}

TEST_F(RtcctlTest, FailuresNameWhatWasNotFound) {
  const std::string missing = context() + "/Missing0.rtc";
  struct Case {
    std::vector<std::string> args;
    std::string error;  // the one line on standard error
    int status;
  };
  // Status 1 is for a well-formed command whose target is missing or refuses, status 2 for a
  // command line that is wrong in itself. In this table the messages with status 2 are the ones
  // that point to --help.
  const Case cases[] = {
      {{"ls", missing}, "no component '" + missing + "'", 1},
      {{"cat", missing}, "no component '" + missing + "'", 1},
      {{"activate", missing}, "no component '" + missing + "'", 1},
      {{"exit", missing}, "no component '" + missing + "'", 1},
      // A component's name without its kind.
      {{"activate", context() + "/SampleSender0"},
       "no component '" + context() + "/SampleSender0'; component names end in .rtc: '" +
           sender.path() + "'",
       1},
      {{"ls", context() + "/SampleSender0"},
       "no entry '" + context() + "/SampleSender0'; component names end in .rtc: '" +
           sender.path() + "'",
       1},
      {{"exit", context() + "/Missing0"}, "no component '" + context() + "/Missing0'", 1},
      {{"ls", server() + "/other.host_cxt"}, "no entry '" + server() + "/other.host_cxt'", 1},
      {{"cat", sender.port("nope")}, "no port '" + sender.port("nope") + "'", 1},
      {{"connect", receiver.port("in"), missing + ":in"}, "no component '" + missing + "'", 1},
      {{"connect", receiver.port("in"), receiver.port("in")},
       "cannot connect '" + receiver.port("in") + "' (DataInPort) to '" + receiver.port("in") +
           "' (DataInPort): a DataOutPort pairs only with a DataInPort",
       1},
      {{"connect", sender.port("out"), receiver.port("in"), "-p",
        "dataport.data_type=IDL:RTC/TimedLong:1.0"},
       "'" + sender.port("out") +
           "' does not accept dataport.data_type=IDL:RTC/TimedLong:1.0 (it takes "
           "'IDL:RTC/TimedString:1.0')",
       1},
      {{"connect", sender.path(), receiver.port("in")},
       "'" + sender.path() + "' names no port (write PATH:PORT) (see rtcctl --help)",
       2},
      {{"disconnect", sender.port("out"), receiver.port("in")},
       "no connection between '" + sender.port("out") + "' and '" + receiver.port("in") + "'",
       1},
      {{"disconnect", sender.port("out"), "-i", "nope"},
       "no connection 'nope' on '" + sender.port("out") + "'",
       1},
      {{"activate", sender.port("out")},
       "'" + sender.port("out") + "' names a port, not a component (see rtcctl --help)",
       2},
      {{"activate", "relative/X0.rtc"},
       "path 'relative/X0.rtc' does not start with '/' (see rtcctl --help)",
       2},
      {{"ls", "nohost/foo"}, "path 'nohost/foo' does not start with '/' (see rtcctl --help)", 2},
      {{"ls", server() + "//x.rtc"},
       "empty element in path '" + server() + "//x.rtc' (see rtcctl --help)",
       2},
      {{"frobnicate"}, "unknown command 'frobnicate' (see rtcctl --help)", 2},
      {{"connect", sender.port("out")},
       "usage: rtcctl connect A:PORT B:PORT [-p KEY=VALUE]... [-n NAME] [-i ID] (see rtcctl "
       "--help)",
       2},
      {{"connect", sender.port("out"), receiver.port("in"), "-p", "novalue"},
       "property 'novalue' is not key=value (see rtcctl --help)",
       2},
  };
  for (const Case& c : cases) {
    // A case may hold just a command, as "frobnicate" does, so the second word is added only if
    // there is one.
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const CommandResult result = runRtcctl(c.args);
    EXPECT_EQ(result.status, c.status);
    // The whole of standard error is compared, so an extra line or a changed hint fails the case.
    // Standard output must stay empty on failure.
    EXPECT_EQ(result.errors, "rtcctl: " + c.error + "\n");
    EXPECT_EQ(result.output, "");
  }

  const std::string absent = "127.0.0.1:" + std::to_string(freePort());
  const CommandResult noServer = runRtcctl({"ls", "/" + absent});
  EXPECT_EQ(noServer.status, 1);
  EXPECT_EQ(noServer.errors, "rtcctl: no name server at '" + absent +
                                 "': TRANSIENT (TRANSIENT_ConnectFailed); start one there "
                                 "(omniNames -start " +
                                 absent.substr(absent.rfind(':') + 1) +
                                 " -datadir DIR) or name another (see rtcctl --help)\n");
}

TEST_F(RtcctlTest, KilledComponentIsAZombie) {
  // SIGKILL cannot be caught, so the component has no chance to remove its name and the entry
  // stays behind without a process.
  receiver.process().signal(SIGKILL);
  // wait() gives -1 if the process has not ended in time, and 128 plus the signal number, here
  // 137, after a kill. The listing may only follow once the process is really gone.
  ASSERT_GE(receiver.process().wait(), 0);

  // The '*' marks the dead entry, and the live sender must be listed as before.
  EXPECT_EQ(succeed({"ls", context()}), "*SampleReceiver0.rtc\nSampleSender0.rtc\n");
  EXPECT_THAT(rows(succeed({"ls", "-l", context()})), Contains("- - - - - *SampleReceiver0.rtc"));
  const CommandResult activate = runRtcctl({"activate", receiver.path()});
  EXPECT_EQ(activate.status, 1);
  EXPECT_EQ(activate.errors,
            "rtcctl: component '" + receiver.path() + "' is a zombie (it does not answer)\n");
  // The live port is named first, so the failure can come only from the dead component at the
  // other end.
  const CommandResult connect = runRtcctl({"connect", sender.port("out"), receiver.port("in")});
  EXPECT_EQ(connect.status, 1);
  EXPECT_THAT(connect.errors, HasSubstr("is a zombie"));
}

// A stopped process differs from a killed one: its sockets stay open, so a call to it gets neither
// an answer nor a connection error. rtcctl has to give up by itself.
TEST_F(RtcctlTest, HungComponentDoesNotHangTheTool) {
  ASSERT_TRUE(receiver.process().stop());
  const CommandResult result = runRtcctl({"cat", receiver.path()}, std::chrono::seconds(60));
  // The receiver is resumed before the checks, so that the teardown meets a running process
  // whatever their result.
  receiver.process().signal(SIGCONT);
  // A status of -1 would mean that the 60 s limit ran out with rtcctl still waiting; it is checked
  // apart from the next line to give that failure its own message.
  EXPECT_NE(result.status, -1) << "rtcctl still waits on a stopped component";
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.errors, HasSubstr(receiver.path()));
}

}  // namespace
}  // namespace testing_support
