// scripts/demo, scripts/test and scripts/interop read their arguments before
// anything else: help and bad usage end there, good arguments go on to the
// setup. Copies of the scripts run beside a setup-deps that only says it was
// reached, so nothing is installed, built or started.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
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
    for (const char* script : {"demo", "test", "interop"})
      fs::copy_file(fs::path(QUELVOX_SOURCE_DIR) / "scripts" / script, scripts / script);
    tree.write("scripts/setup-deps",
               "#!/bin/sh\necho setup-deps reached\nexit " + std::to_string(kSetupStatus) + "\n");
    fs::permissions(scripts / "setup-deps", fs::perms::owner_exec, fs::perm_options::add);
  }

  TempDir tree;
};

TEST_F(ScriptArguments, HelpAndBadUsageStopBeforeTheSetup) {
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
      EXPECT_EQ(testing_support::countOf(script.errors(), "\n"), 1) << script.errors();
    }
  }
}

TEST_F(ScriptArguments, GoodArgumentsGoOnToTheSetup) {
  const std::vector<std::string> cases[] = {
      {"demo"}, {"demo", "--keys", "2"}, {"demo", "--keys", "12"}, {"test"}, {"test", "--quick"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::vector<std::string> argv{tree.file("scripts/" + args[0])};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    ChildProcess script(argv);
    EXPECT_EQ(script.wait(30s), kSetupStatus);
    EXPECT_EQ(script.output(), kSetupReached);
    EXPECT_EQ(script.errors(), "");
  }
}

}  // namespace
