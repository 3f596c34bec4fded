// scripts/demo, scripts/test, scripts/interop and tests/netns/run (here as
// scripts/netns) read their arguments before anything else: help and bad
// usage end there, good arguments go on to the
// setup, the demo asking for its own packages only. Copies of the scripts run
// beside a setup-deps that only says it was reached, so nothing is installed,
// built or started. setup-deps itself runs over a fake apt-get that records
// what it is asked and reports progress as apt does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::StartsWith;
using testing_support::ChildProcess;
using testing_support::TempDir;

const char* const kSetupReached = "setup-deps reached";
// Differs from the 0 of help and the 2 of bad usage, so a script that ends with it must have
// reached the setup and passed its status on.
const int kSetupStatus = 97;

// Each test gets its own tree with the scripts under test and a setup-deps that prints its
// arguments and fails. The failure matters: it ends a script at that point, before it could build
// or start anything.
class ScriptArguments : public testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    const fs::path scripts = fs::path(tree.path()) / "scripts";
    fs::create_directory(scripts);
    for (const char* script : {"demo", "test", "interop"})
      fs::copy_file(fs::path(QUELVOX_SOURCE_DIR) / "scripts" / script, scripts / script);
    // Renamed so that the first word of a case is also the file name under scripts/.
    fs::copy_file(fs::path(QUELVOX_SOURCE_DIR) / "tests/netns/run", scripts / "netns");
    // The printed text must begin with kSetupReached, which the tests search for. "$*" joins the
    // arguments with blanks, and without arguments the line ends in a blank after the colon.
    tree.write("scripts/setup-deps", "#!/bin/sh\necho \"setup-deps reached: $*\"\nexit " +
                                         std::to_string(kSetupStatus) + "\n");
    // The copied scripts bring their permissions along, but a newly written file needs the execute
    // bit. Adding it leaves the read permission in place, which sh needs to read the script.
    fs::permissions(scripts / "setup-deps", fs::perms::owner_exec, fs::perm_options::add);
  }

  TempDir tree;
};

TEST_F(ScriptArguments, HelpAndBadUsageStopBeforeTheSetup) {
  // The first of `args` names the script, the rest is passed to it. An empty `output` matches any
  // text, whereas an empty `error` demands that standard error is empty.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string output;  // a part of standard output
    std::string error;   // the start of standard error
  } cases[] = {
      {{"demo", "--help"}, 0, "scripts/demo --keys N", ""},
      {{"demo", "-h"}, 0, "scripts/demo --keys N", ""},
      {{"test", "--help"}, 0, "scripts/test --quick", ""},
      {{"test", "--quick", "-h"}, 0, "scripts/test --quick", ""},
      {{"demo", "--keys", "1", "extra"},
       2,
       "",
       "demo: unknown argument 'extra'; usage: scripts/demo [--keys N] (see --help)\n"},
      {{"demo", "--keys"}, 2, "", "demo: --keys needs a positive number; usage:"},
      {{"demo", "--keys", "0"}, 2, "", "demo: --keys needs a positive number"},
      {{"demo", "--keys", "2x"}, 2, "", "demo: --keys needs a positive number"},
      {{"demo", "--quick"}, 2, "", "demo: unknown argument '--quick'"},
      {{"test", "--quick", "extra"},
       2,
       "",
       "test: unknown argument 'extra'; usage: scripts/test [--quick] (see --help)\n"},
      {{"test", "--keys", "2"}, 2, "", "test: unknown argument '--keys'"},
      {{"netns", "--help"}, 0, "tests/netns/run --help", ""},
      {{"netns", "-h"}, 0, "separate_hosts", ""},
      {{"interop", "--help"}, 0, "scripts/interop --only-bundle", ""},
      {{"interop", "2.0.2", "-h"}, 0, "scripts/interop --parallel N", ""},
      {{"interop", "--quick"},
       2,
       "",
       "interop: unknown argument '--quick'; usage: scripts/interop [--only-bundle] [--jobs N] "
       "[--parallel N] [WORD...] (see --help)\n"},
      {{"interop", "--jobs", "0"}, 2, "", "interop: --jobs needs a positive number; usage:"},
      {{"interop", "--parallel"}, 2, "", "interop: --parallel needs a positive number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> argv{tree.file("scripts/" + c.args[0])};
    argv.insert(argv.end(), c.args.begin() + 1, c.args.end());
    ChildProcess script(argv);
    EXPECT_EQ(script.wait(30s), c.status);
    EXPECT_THAT(script.output(), testing::Not(HasSubstr(kSetupReached)));
    EXPECT_THAT(script.output(), HasSubstr(c.output));
    if (c.error.empty()) {
      EXPECT_EQ(script.errors(), "");
    } else {
      EXPECT_THAT(script.errors(), StartsWith(c.error));
      // A usage error is a single line, so a second message, for example from a command run
      // afterwards, fails the test.
      EXPECT_EQ(testing_support::countOf(script.errors(), "\n"), 1) << script.errors();
    }
  }
}

// The whole output must be the one line of setup-deps, so the scripts may print nothing before it.
// The value of --keys is the demo's own and is not handed on: "demo --keys 2" gives just "--demo".
TEST_F(ScriptArguments, GoodArgumentsGoOnToTheSetup) {
  const struct {
    std::vector<std::string> args;
    std::string setup;  // the arguments setup-deps is given
  } cases[] = {
      {{"demo"}, "--demo"},
      {{"demo", "--keys", "2"}, "--demo"},
      {{"demo", "--keys", "12"}, "--demo"},
      {{"test"}, ""},
      {{"test", "--quick"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> argv{tree.file("scripts/" + c.args[0])};
    argv.insert(argv.end(), c.args.begin() + 1, c.args.end());
    ChildProcess script(argv);
    EXPECT_EQ(script.wait(30s), kSetupStatus);
    EXPECT_EQ(script.output(), std::string(kSetupReached) + ": " + c.setup + "\n");
    EXPECT_EQ(script.errors(), "");
  }
}

// setup-deps beside a fake apt-get, dpkg-query and sudo. dpkg-query finds the
// packages listed in "installed"; apt-get appends its arguments to
// "apt-get.calls", simulates one "Inst" per package, reports the status lines
// of "download-status" or "install-status" when asked for them on file
// descriptor 1, and fails with 100 when asked to download while
// "download-fails" exists.
class SetupDeps : public testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(tree.path()) / "scripts");
    fs::create_directories(fs::path(tree.path()) / "bin");
    for (const char* script : {"setup-deps", "progress"})
      fs::copy_file(fs::path(QUELVOX_SOURCE_DIR) / "scripts" / script,
                    fs::path(tree.path()) / "scripts" / script);
    // Starts empty, so dpkg-query finds no package until a test lists some. The file has to exist
    // for grep to read.
    tree.write("installed", "");
    // The package name is the last argument, taken with a bash expansion, which is why the fakes
    // run under bash. With -x the whole line must match, so one name cannot match as a part of
    // another.
    fake("dpkg-query", "grep -qx \"${@: -1}\" " + tree.file("installed") +
                           " && echo 'install ok installed' || exit 1");
    fake("sudo", "exec \"$@\"");
    // @TREE@ stands for the tree.
    std::string aptGet = R"(echo "$*" >>@TREE@/apt-get.calls
status=
case " $* " in
  *' --simulate '*) for p; do case $p in -*|install) ;; *) echo "Inst $p" ;; esac; done ;;
  *' --download-only '*)
    [ -e @TREE@/download-fails ] && { echo 'E: no network'; exit 100; }
    status=@TREE@/download-status ;;
  *' install '*) status=@TREE@/install-status ;;
esac
case " $* " in *' APT::Status-Fd=1 '*) cat "$status" 2>/dev/null ;; esac
echo 'apt says more')";
    // Each pass searches from the start and replaces one mark, 6 being the length of "@TREE@". The
    // loop ends because the tree's path does not contain the mark itself.
    for (std::string::size_type at; (at = aptGet.find("@TREE@")) != std::string::npos;)
      aptGet.replace(at, 6, tree.path());
    // In the script the order of the case arms matters, since the first match wins: a download
    // call also contains "install" and must be caught before the plain install arm. A status file
    // that a test did not write just yields no progress lines.
    fake("apt-get", aptGet);
  }

  // The fake's exit status is that of the last command in `body`, unless the body exits earlier.
  void fake(const std::string& name, const std::string& body) {
    const std::string path = tree.write("bin/" + name, "#!/bin/bash\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
  }

  // Waits for the script to end, so a caller's second wait() is there to get the status. The
  // reference is valid until the next run, which replaces m_script.
  ChildProcess& run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{tree.file("scripts/setup-deps")};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess::Options options;
    // The fakes' directory comes first, so they hide the real apt-get, dpkg-query and sudo, while
    // ordinary tools such as grep and cat are still found. TMPDIR puts the log inside the tree,
    // where a test expects it.
    options.environment = {"PATH=" + tree.file("bin") + ":" + std::getenv("PATH"),
                           "TMPDIR=" + tree.path()};
    m_script = std::make_unique<ChildProcess>(argv, options);
    m_script->wait(30s);
    return *m_script;
  }

  // The arguments of the install that downloads.
  std::string downloadCall() {
    // Returns the first matching call, or an empty string if there is none. The added blank lets
    // the last package be found as " name " like the others.
    std::istringstream calls(testing_support::readFile(tree.file("apt-get.calls")));
    for (std::string call; std::getline(calls, call);)
      if (call.find("--download-only") != std::string::npos) return call + " ";
    return "";
  }

  TempDir tree;
  std::unique_ptr<ChildProcess> m_script;
};

TEST_F(SetupDeps, TheDemoGetsWhatBuildsAndPlaysTheProgramsOnly) {
  const char* const demoPackages[] = {
      "build-essential",     "cmake",     "libomniorb4-dev",   "omniidl", "libsdl2-dev",
      "libpipewire-0.3-dev", "espeak-ng", "omniorb-nameserver"};
  // The blanks around each name in the checks keep "pipewire" from matching inside
  // "libpipewire-0.3-dev".
  const char* const testPackages[] = {"libgtest-dev", "libbenchmark-dev", "clang",    "pipewire",
                                      "wireplumber",  "lintian",          "help2man", "nftables"};
  ASSERT_EQ(run({"--demo"}).wait(), 0) << m_script->errors();
  const std::string demo = downloadCall();
  for (const char* p : demoPackages) EXPECT_THAT(demo, HasSubstr(std::string(" ") + p + " "));
  for (const char* p : testPackages)
    EXPECT_THAT(demo, testing::Not(HasSubstr(std::string(" ") + p + " ")));
  // The simulation prints one "Inst" line for each package it is given and adds no dependencies,
  // so the count equals the twelve packages asked for.
  EXPECT_THAT(m_script->output(), HasSubstr("setup-deps: installing 12 packages:"));
  EXPECT_THAT(m_script->output(), HasSubstr("setup-deps: done: 12 packages installed\n"));

  // The calls file is appended to, so without this downloadCall would find the first run's line
  // again.
  std::filesystem::remove(tree.file("apt-get.calls"));
  ASSERT_EQ(run({}).wait(), 0) << m_script->errors();
  const std::string all = downloadCall();
  for (const char* p : demoPackages) EXPECT_THAT(all, HasSubstr(std::string(" ") + p + " "));
  for (const char* p : testPackages) EXPECT_THAT(all, HasSubstr(std::string(" ") + p + " "));
}

TEST_F(SetupDeps, StepsShowAptsProgressOnTheirLineAndKeepItsOutputInTheLog) {
  // A step is shown for each full ten percent reached: 0 and 9.9 show nothing, and 47.3 brings 10%
  // to 40%. In the install below, 33.3333 gives 10% to 30% and 100 the remaining seven.
  tree.write("download-status",
             "dlstatus:1:0.0000:Retrieving file 1 of 3\n"
             "dlstatus:2:9.9000:Retrieving file 2 of 3\n"
             "dlstatus:2:47.3000:Retrieving file 2 of 3\n");
  tree.write("install-status",
             "pmstatus:dpkg-exec:0.0000:Running dpkg\n"
             "pmstatus:libfoo:33.3333:Unpacking libfoo (amd64)\n"
             "pmstatus:libfoo:100:Installed libfoo (amd64)\n");
  ASSERT_EQ(run({"--demo"}).wait(), 0) << m_script->errors();
  const std::string output = m_script->output();
  EXPECT_THAT(output, HasSubstr("setup-deps: updating the package lists (apt-get update):\n"));
  EXPECT_THAT(output, HasSubstr("(what is missing and what it needs): 10% 20% 30% 40%\n"));
  EXPECT_THAT(output,
              HasSubstr("setup-deps: installing 12 packages: 10% 20% 30% 40% 50% 60% 70% 80% "
                        "90% 100%\nsetup-deps: done"));
  EXPECT_THAT(output, testing::Not(HasSubstr("apt says more")));
  const std::string logLine = "setup-deps: apt and dpkg write to ";
  const std::string::size_type at = output.find(logLine);
  ASSERT_NE(at, std::string::npos) << output;
  // The log's path is the rest of that line: from the end of the fixed text up to the newline,
  // hence the two subtractions.
  const std::string log = testing_support::readFile(
      output.substr(at + logLine.size(), output.find('\n', at) - at - logLine.size()));
  // The fake ends each call that does not fail with this line, so the number tells how many calls
  // had their output sent to the log.
  EXPECT_EQ(testing_support::countOf(log, "apt says more"), 3) << log;
  EXPECT_THAT(log, HasSubstr("Unpacking libfoo"));
}

TEST_F(SetupDeps, AFailedStepSaysSoAndNamesTheLog) {
  tree.write("download-fails", "");
  // The script ends with its own status 1, not with the 100 of apt-get.
  EXPECT_EQ(run({"--demo"}).wait(), 1);
  EXPECT_THAT(m_script->errors(), HasSubstr("E: no network\n"));
  EXPECT_THAT(m_script->errors(),
              HasSubstr("setup-deps: 'apt-get install -y --download-only --no-install-recommends "
                        "build-essential"));
  EXPECT_THAT(m_script->errors(), HasSubstr("' failed; its whole output is in " + tree.path()));
  // One such call means that the failed download was neither repeated nor followed by the real
  // install.
  EXPECT_EQ(
      testing_support::countOf(testing_support::readFile(tree.file("apt-get.calls")), "install -y"),
      1);
}

TEST_F(SetupDeps, HelpAndBadUsageAskAptForNothing) {
  EXPECT_EQ(run({"--help"}).wait(), 0);
  EXPECT_THAT(m_script->output(), HasSubstr("scripts/setup-deps --demo"));
  // The valid --demo comes first, which shows that all arguments are read before any work begins.
  EXPECT_EQ(run({"--demo", "--quick"}).wait(), 2);
  EXPECT_EQ(m_script->errors(),
            "setup-deps: unknown argument '--quick'; usage: scripts/setup-deps [--demo] (see "
            "--help)\n");
  // The fake creates this file on its first call, so its absence proves that apt-get was not run
  // at all, not even to update the lists.
  EXPECT_FALSE(std::filesystem::exists(tree.file("apt-get.calls")));
}

TEST_F(SetupDeps, NothingMissingAsksAptForNothing) {
  std::string all;
  for (const char* p : {"build-essential", "cmake", "pkg-config", "libomniorb4-dev", "omniidl",
                        "omniorb-nameserver", "libsdl2-dev", "libpulse-dev", "libasound2-dev",
                        "libpipewire-0.3-dev", "espeak-ng", "pulseaudio-utils"})
    all += std::string(p) + "\n";
  // These twelve are the demo's full set. Were one absent here, the run below would start an
  // install and print its steps.
  tree.write("installed", all);
  EXPECT_EQ(run({"--demo"}).wait(), 0);
  EXPECT_EQ(m_script->output(), "");
  EXPECT_EQ(m_script->errors(), "");
  EXPECT_FALSE(std::filesystem::exists(tree.file("apt-get.calls")));
  // The tests' packages are still missing.
  EXPECT_EQ(run({}).wait(), 0);
  EXPECT_THAT(downloadCall(), HasSubstr(" libgtest-dev "));
  // cmake is in the installed list, so a run for all packages must ask for the missing ones alone.
  EXPECT_THAT(downloadCall(), testing::Not(HasSubstr(" cmake ")));
}

}  // namespace
