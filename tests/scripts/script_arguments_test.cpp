// scripts/demo, scripts/test, scripts/setup-deps and tests/netns/run read
// their arguments before anything else: help and bad usage end there, good
// arguments go on to the setup. Copies of the scripts run beside a
// setup-deps, and setup-deps itself beside an apt-get and a sudo, that only
// say they were reached, so nothing is installed, built or started.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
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

const char* const kSetupReached = "setup-deps reached\n";
const int kSetupStatus = 97;

class ScriptArguments : public testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    const fs::path scripts = fs::path(tree.path()) / "scripts";
    fs::create_directory(scripts);
    for (const char* script : {"scripts/demo", "scripts/test", "tests/netns/run"}) {
      fs::create_directories((fs::path(tree.path()) / script).parent_path());
      fs::copy_file(fs::path(QUELVOX_SOURCE_DIR) / script, fs::path(tree.path()) / script);
    }
    // The real setup-deps, on a machine where nothing is installed.
    fs::create_directory(fs::path(tree.path()) / "real");
    fs::copy_file(fs::path(QUELVOX_SOURCE_DIR) / "scripts/setup-deps",
                  tree.file("real/setup-deps"));
    fs::create_directory(fs::path(tree.path()) / "bin");
    for (const char* stub : {"scripts/setup-deps", "bin/apt-get", "bin/sudo"}) {
      tree.write(stub,
                 "#!/bin/sh\necho setup-deps reached\nexit " + std::to_string(kSetupStatus) + "\n");
      fs::permissions(tree.file(stub), fs::perms::owner_exec, fs::perm_options::add);
    }
    tree.write("bin/dpkg-query", "#!/bin/sh\nexit 1\n");
    fs::permissions(tree.file("bin/dpkg-query"), fs::perms::owner_exec, fs::perm_options::add);
  }

  // Runs the script args[0] (a path in the tree) with the stubs first on PATH.
  ChildProcess* start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{tree.file(args[0])};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    ChildProcess::Options options;
    options.environment = {"PATH=" + tree.file("bin") + ":" + std::getenv("PATH"),
                           "TMPDIR=" + tree.path()};
    m_script.reset(new ChildProcess(argv, options));
    return m_script.get();
  }

  TempDir tree;
  std::unique_ptr<ChildProcess> m_script;
};

TEST_F(ScriptArguments, HelpAndBadUsageStopBeforeTheSetup) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string output;  // a part of standard output
    std::string error;   // the start of standard error
  } cases[] = {
      {{"real/setup-deps", "--help"}, 0, "scripts/setup-deps --help", ""},
      {{"real/setup-deps", "-h"}, 0, "scripts/setup-deps --help", ""},
      {{"real/setup-deps", "--yes"},
       2,
       "",
       "setup-deps: unknown argument '--yes'; usage: scripts/setup-deps (see --help)\n"},
      {{"tests/netns/run", "--help"}, 0, "tests/netns/run --help", ""},
      {{"tests/netns/run", "-h"}, 0, "separate_hosts", ""},
      {{"scripts/demo", "--help"}, 0, "scripts/demo --keys N", ""},
      {{"scripts/demo", "-h"}, 0, "scripts/demo --keys N", ""},
      {{"scripts/test", "--help"}, 0, "scripts/test --quick", ""},
      {{"scripts/test", "--quick", "-h"}, 0, "scripts/test --quick", ""},
      {{"scripts/demo", "--keys", "1", "extra"},
       2,
       "",
       "demo: unknown argument 'extra'; usage: scripts/demo [--keys N] (see --help)\n"},
      {{"scripts/demo", "--keys"}, 2, "", "demo: --keys needs a positive number; usage:"},
      {{"scripts/demo", "--keys", "0"}, 2, "", "demo: --keys needs a positive number"},
      {{"scripts/demo", "--keys", "2x"}, 2, "", "demo: --keys needs a positive number"},
      {{"scripts/demo", "--quick"}, 2, "", "demo: unknown argument '--quick'"},
      {{"scripts/test", "--quick", "extra"},
       2,
       "",
       "test: unknown argument 'extra'; usage: scripts/test [--quick] (see --help)\n"},
      {{"scripts/test", "--keys", "2"}, 2, "", "test: unknown argument '--keys'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ChildProcess& script = *start(c.args);
    EXPECT_EQ(script.wait(30s), c.status);
    EXPECT_THAT(script.output(), testing::Not(HasSubstr(kSetupReached)));
    EXPECT_THAT(script.output(), HasSubstr(c.output));
    if (c.error.empty()) {
      EXPECT_EQ(script.errors(), "");
    } else {
      EXPECT_THAT(script.errors(), StartsWith(c.error));
      EXPECT_EQ(testing_support::countOf(script.errors(), "\n"), 1) << script.errors();
    }
  }
}

TEST_F(ScriptArguments, GoodArgumentsGoOnToTheSetup) {
  const std::vector<std::string> cases[] = {
      {"scripts/demo"}, {"scripts/demo", "--keys", "2"}, {"scripts/demo", "--keys", "12"},
      {"scripts/test"}, {"scripts/test", "--quick"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    ChildProcess& script = *start(args);
    EXPECT_EQ(script.wait(30s), kSetupStatus);
    EXPECT_EQ(script.output(), kSetupReached);
    EXPECT_EQ(script.errors(), "");
  }
  // setup-deps goes on to apt-get (or to sudo, without root).
  ChildProcess& setup = *start({"real/setup-deps"});
  EXPECT_EQ(setup.wait(30s), 1);
  EXPECT_THAT(setup.output(), HasSubstr("setup-deps: updating the package lists"));
}

}  // namespace
