/*
 * Checks how the manager's configuration is built from defaults, a file and command line options,
 * and how the result is validated and turned into ORB arguments and name server addresses. The
 * fixture tests hand a list of arguments to load, help or loadError, which all run through
 * onCommandLine, and then inspect the returned properties or the error text. Current directory and
 * environment belong to the whole process, so the fixture saves both before a test and puts them
 * back afterwards. The later suites build their properties in memory and do without the fixture.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <omniORB4/CORBA.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "manager/ManagerConfig.h"
#include "orb/OrbArguments.h"
#include "support/TempDir.h"

namespace {

using RTC::detail::ConfigError;
using testing::HasSubstr;
using testing_support::TempDir;

// Runs in a temporary current directory holding an empty rtc.conf, with
// $RTC_MANAGER_CONFIG unset, so that no rtc.conf of the machine is read.
class ManagerConfig : public testing::Test {
 protected:
  // The old directory has to be read before chdir, because TearDown has no other way to find it
  // again.
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    m_oldCwd = cwd;
    // getenv returns a pointer into the environment, which unsetenv may invalidate, so the value
    // is copied into a string first.
    const char* env = std::getenv("RTC_MANAGER_CONFIG");
    m_hadEnv = env != nullptr;
    if (m_hadEnv) m_oldEnv = env;
    ::unsetenv("RTC_MANAGER_CONFIG");
    ASSERT_EQ(::chdir(m_dir.path().c_str()), 0);
    m_dir.write("rtc.conf", "");
  }
  // Leaves the temporary directory while m_dir still exists, since members are destroyed only
  // after TearDown.
  void TearDown() override {
    EXPECT_EQ(::chdir(m_oldCwd.c_str()), 0);
    // A variable that was set but empty comes back empty, and one that was unset is removed again,
    // because the flag and not the saved text decides.
    if (m_hadEnv)
      ::setenv("RTC_MANAGER_CONFIG", m_oldEnv.c_str(), 1);
    else
      ::unsetenv("RTC_MANAGER_CONFIG");
  }

  /// `parse` over a command line "prog args..."; checks that argv is left as
  /// it was.
  template <class Parse>
  auto onCommandLine(std::vector<std::string> args, Parse parse) {
    // "prog" fills argv[0], so the arguments under test start at index 1 as they do in main. args
    // is taken by value, so the caller's list is not changed.
    args.insert(args.begin(), "prog");
    const std::vector<std::string> before = args;
    std::vector<char*> argv;
    // The pointers refer to the strings inside args, so args must not grow or be reassigned from
    // here on.
    for (auto& arg : args) argv.push_back(&arg[0]);
    // argv ends with a null pointer as in main, but argc is taken from args and does not count it.
    argv.push_back(nullptr);
    auto result = parse(static_cast<int>(args.size()), argv.data());
    // Compares the text, not the pointers, so both a reordered argv and an edited argument are
    // noticed. When parse throws, the exception leaves before this loop and nothing is compared.
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(argv[i], before[i]);
    return result;
  }

  coil::Properties load(const std::vector<std::string>& args) {
    return onCommandLine(args, RTC::detail::loadManagerConfig);
  }

  bool help(const std::vector<std::string>& args) {
    return onCommandLine(args, RTC::detail::helpRequested);
  }

  /// The message of the ConfigError that load(args) throws ("" if none).
  std::string loadError(const std::vector<std::string>& args) {
    // Only ConfigError becomes text. Any other type of exception passes on to the test framework,
    // which fails the test.
    try {
      load(args);
    } catch (const ConfigError& e) {
      return e.what();
    }
    return "";
  }

  // GoogleTest makes a new fixture object for each test, so files written here by one test are not
  // seen by the next.
  TempDir m_dir;

 private:
  std::string m_oldCwd;
  std::string m_oldEnv;
  // Needed because an empty m_oldEnv could mean either an empty variable or none.
  bool m_hadEnv = false;
};

TEST_F(ManagerConfig, DefaultsAreTheDocumentedOnes) {
  const struct {
    const char* key;
    const char* value;
  } cases[] = {
      {"corba.nameservers", "localhost"},
      {"corba.endpoints", ""},
      {"corba.endpoint", ""},
      {"corba.args", ""},
      {"naming.enable", "YES"},
      {"naming.formats", "%h.host_cxt/%n.rtc"},
      {"naming.update.interval", "10.0"},
      {"naming.update.rebind", "NO"},
      {"naming.call_timeout", "3.0"},
      {"exec_cxt.periodic.rate", "1000.0"},
      {"exec_cxt.sync_transition", "YES"},
      {"exec_cxt.transition_timeout", "0.5"},
      {"exec_cxt.callback_timeout", "10.0"},
      {"exec_cxt.attach_timeout", "2.0"},
      {"exec_cxt.leave_timeout", "2.0"},
      {"manager.components.preconnect", ""},
      {"manager.components.preactivation", ""},
      {"manager.shutdown_on_nortcs", "YES"},
      {"manager.name", "manager"},
      {"manager.corba_servant", "YES"},
      {"manager.is_master", "NO"},
      {"logger.enable", "YES"},
      {"logger.file_name", "./rtc%p.log"},
      {"logger.log_level", "INFO"},
      {"port.call_timeout", "5.0"},
      {"port.check_timeout", "1.0"},
      {"port.put_timeout", "20.0"},
      {"port.connection_timeout", "60.0"},
  };
  // The table is checked twice: against the bare defaults, and against a full load with no options
  // and an empty rtc.conf, which must not change any of them.
  const coil::Properties defaults = RTC::detail::defaultManagerConfig();
  const coil::Properties loaded = load({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Proves that the key exists even in rows whose expected value is empty.
    EXPECT_TRUE(defaults.hasKey(c.key));
    EXPECT_EQ(defaults.getDefault(c.key), c.value);
    EXPECT_EQ(loaded.getProperty(c.key), c.value);
  }
  // Makes the table exhaustive: a default added without a row here fails the test.
  EXPECT_EQ(defaults.size(), sizeof cases / sizeof cases[0]);
}

TEST_F(ManagerConfig, FileLinesCommentsAndContinuations) {
  const std::string path = m_dir.write("lines.conf",
                                       "# a comment line\n"
                                       "\n"
                                       "   # an indented comment\n"
                                       "naming.formats:   %n.rtc  \n"
                                       "corba.nameservers: 127.0.0.1:2809, \\\n"
                                       "    127.0.0.1:2810,\\\n"
                                       "  localhost\n"
                                       "  exec_cxt.periodic.rate : 500\n"
                                       "logger.log_level=DEBUG\r\n"
                                       "corba.args:\n"
                                       "manager.components.preconnect: A0.out?port=B0.in&x=1\n"
                                       "manager.name: last \\\n");
  coil::Properties into;
  ASSERT_TRUE(RTC::detail::readConfigFile(path, into));

  const struct {
    const char* key;
    const char* value;
  } cases[] = {
      {"naming.formats", "%n.rtc"},
      {"corba.nameservers", "127.0.0.1:2809, 127.0.0.1:2810,localhost"},
      {"exec_cxt.periodic.rate", "500"},
      {"logger.log_level", "DEBUG"},
      {"corba.args", ""},
      {"manager.components.preconnect", "A0.out?port=B0.in&x=1"},
      {"manager.name", "last"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_TRUE(into.hasKey(c.key));
    EXPECT_EQ(into.getProperty(c.key), c.value);
  }
  // The total shows that comment lines and blank lines made no keys of their own.
  EXPECT_EQ(into.size(), sizeof cases / sizeof cases[0]);
}

TEST_F(ManagerConfig, MalformedFileLineNamesFileAndLine) {
  // The third line has no separator. The comment above it counts too, so the error must say 3 and
  // not 2.
  const std::string path = m_dir.write("bad.conf",
                                       "naming.enable: YES\n"
                                       "# fine\n"
                                       "logger.log_level DEBUG\n");
  coil::Properties into;
  try {
    RTC::detail::readConfigFile(path, into);
    FAIL() << "no ConfigError";
  } catch (const ConfigError& e) {
    EXPECT_THAT(e.what(), HasSubstr(path + ":3:"));
    EXPECT_THAT(e.what(), HasSubstr("logger.log_level DEBUG"));
  }
  // A separator with nothing before it is malformed as well. This one goes through load, which
  // shows that the error also gets out when the file is named with -f.
  EXPECT_THAT(loadError({"-f", m_dir.write("empty-key.conf", ": value\n")}),
              HasSubstr("empty-key.conf:1:"));
}

// A file that cannot be read gives false, while a malformed one throws. Callers can therefore
// tolerate the first without hiding the second.
TEST_F(ManagerConfig, UnreadableFileIsReported) {
  coil::Properties into;
  EXPECT_FALSE(RTC::detail::readConfigFile(m_dir.file("absent.conf"), into));
  // A directory can be opened on some platforms and fails only when read, so it is tested apart
  // from the missing file.
  EXPECT_FALSE(RTC::detail::readConfigFile(m_dir.path(), into));
}

TEST_F(ManagerConfig, PrecedenceDefaultsThenFileThenCommandLine) {
  const std::string path = m_dir.write("rtc-test.conf",
                                       "exec_cxt.periodic.rate: 500\n"
                                       "naming.formats: %n.rtc\n"
                                       "corba.endpoints: 127.0.0.1:5000\n");
  const coil::Properties config =
      load({"-f", path, "-o", "naming.formats: %h/%n.rtc", "-p", "2810", "-o",
            "logger.log_level:DEBUG", "-o", "logger.log_level : TRACE"});
  EXPECT_EQ(config.getProperty("exec_cxt.transition_timeout"), "0.5");  // default
  EXPECT_EQ(config.getProperty("exec_cxt.periodic.rate"), "500");       // file
  EXPECT_EQ(config.getProperty("naming.formats"), "%h/%n.rtc");         // -o over file
  EXPECT_EQ(config.getProperty("corba.endpoints"), ":2810");            // -p over file
  EXPECT_EQ(config.getProperty("logger.log_level"), "TRACE");           // last -o wins
}

TEST_F(ManagerConfig, OptionValueSplitsAtTheFirstColonOnly) {
  // Values contain colons themselves, in ports and IPv6 addresses, so only the first one
  // separates: "my.own.key: a:b:c" gives the key "my.own.key" and the value "a:b:c". The rows also
  // cover spaces round both parts, an option written together with its value, an empty value and a
  // key that has no default.
  const struct {
    std::vector<std::string> args;
    const char* key;
    const char* value;
  } cases[] = {
      {{"-o", "corba.nameservers:127.0.0.1:2809"}, "corba.nameservers", "127.0.0.1:2809"},
      {{"-o", " corba.nameservers :  [::1]:2810 "}, "corba.nameservers", "[::1]:2810"},
      {{"-ocorba.args:-ORBtraceLevel 1"}, "corba.args", "-ORBtraceLevel 1"},
      {{"-o", "manager.components.preactivation:"}, "manager.components.preactivation", ""},
      {{"-o", "my.own.key: a:b:c"}, "my.own.key", "a:b:c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(load(c.args).getProperty(c.key), c.value);
  }
}

TEST_F(ManagerConfig, FlagOptions) {
  // Letters can be combined: "-ad" acts as "-a -d" and has two rows because a row checks one key.
  // In "-dp" the last letter takes the next argument, so "2812" becomes the port.
  const struct {
    std::vector<std::string> args;
    const char* key;
    const char* value;
  } cases[] = {
      {{"-p", "2810"}, "corba.endpoints", ":2810"},  {{"-p2811"}, "corba.endpoints", ":2811"},
      {{"-a"}, "manager.corba_servant", "NO"},       {{"-d"}, "manager.is_master", "YES"},
      {{"-ad"}, "manager.corba_servant", "NO"},      {{"-ad"}, "manager.is_master", "YES"},
      {{"-dp", "2812"}, "corba.endpoints", ":2812"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(load(c.args).getProperty(c.key), c.value);
  }
}

TEST_F(ManagerConfig, BadCommandLinesAreUsageErrors) {
  // Long words are read letter by letter, so "-ORBendPoint" already fails at 'O' and the message
  // quotes the whole word as well. 65536 is one more than the highest port number. In " :YES"
  // nothing is left of the key after trimming. Some rows give only the start of the message, which
  // is enough for HasSubstr.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-z"}, "unknown option '-z'"},
      {{"-ORBendPoint", "giop:tcp::"}, "unknown option '-O' in '-ORBendPoint'"},
      {{"-a", "-x"}, "unknown option '-x'"},
      {{"--verbose"}, "unknown option '--verbose'"},
      {{"--"}, "unknown option '--'"},
      {{"-f"}, "option '-f' needs an argument"},
      {{"-o"}, "option '-o' needs an argument"},
      {{"-p", "http"}, "option '-p' needs a port number, got 'http'"},
      {{"-p", "65536"}, "option '-p' needs a port number"},
      {{"-o", "naming.enable"}, "option '-o' needs a key:value pair, got 'naming.enable'"},
      {{"-o", " :YES"}, "option '-o' needs a key:value pair"},
      {{"extra-arg"}, "unexpected argument 'extra-arg'"},
      {{"-p", "2810", "input.wav"}, "unexpected argument 'input.wav'"},
      {{"-"}, "unexpected argument '-'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    try {
      load(c.args);
      ADD_FAILURE() << "accepted";
    } catch (const RTC::detail::UsageError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

TEST_F(ManagerConfig, MissingFileIsAConfigurationErrorNotBadUsage) {
  try {
    // The relative name is looked up in the temporary directory, where no such file was written.
    load({"-f", "x.conf"});
    ADD_FAILURE() << "accepted";
  } catch (const RTC::detail::UsageError& e) {
    ADD_FAILURE() << "usage error: " << e.what();
  } catch (const ConfigError& e) {
    EXPECT_THAT(e.what(), HasSubstr("cannot open configuration file 'x.conf'"));
  }
}

TEST_F(ManagerConfig, HelpIsRequestedByHOrHelpBeforeAnyMistake) {
  // Arguments are scanned from left to right until help or a mistake is found, so "-h -z
  // extra-arg" is a request for help. A missing file does not matter, as "-f missing.conf -h"
  // shows. Text taken as the value of -o, -f or -p is never read as an option.
  const struct {
    std::vector<std::string> args;
    bool help;
  } cases[] = {
      {{}, false},
      {{"-h"}, true},
      {{"--help"}, true},
      {{"-ih"}, true},
      {{"-f", "missing.conf", "-h"}, true},
      {{"-h", "-z", "extra-arg"}, true},
      {{"-o", "logger.file_name:-h"}, false},
      {{"-fh"}, false},  // a file called "h"
      {{"-p", "2810", "-a"}, false},
      {{"-f", "--help"}, false},  // a file called "--help"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(help(c.args), c.help);
  }
  // The reverse order of the row with "-h -z": here the mistake comes first and wins.
  EXPECT_THROW(help({"extra-arg", "--help"}), RTC::detail::UsageError);
  EXPECT_THROW(help({"-z", "-h"}), RTC::detail::UsageError);
}

TEST_F(ManagerConfig, BadValuesAreClearErrors) {
  // The limits differ by key: the transition timeout may be 0, while the periodic rate and the
  // callback timeout must be above it. "nan" is refused as not being a number, since it compares
  // false with any bound and could slip through a range check. Lists fail only when no usable
  // entry is left, as with ",,," or " / , //,".
  const struct {
    const char* option;
    const char* message;
  } cases[] = {
      {"exec_cxt.periodic.rate:fast", "exec_cxt.periodic.rate: 'fast' is not a number"},
      {"exec_cxt.periodic.rate:0", "exec_cxt.periodic.rate: must be greater than 0"},
      {"naming.update.interval:-1", "naming.update.interval: must be greater than 0"},
      {"exec_cxt.transition_timeout:-0.5", "exec_cxt.transition_timeout: must be 0 or more"},
      {"exec_cxt.transition_timeout:nan", "is not a number"},
      {"exec_cxt.callback_timeout:0", "exec_cxt.callback_timeout: must be greater than 0"},
      {"exec_cxt.leave_timeout:1e5", "exec_cxt.leave_timeout: must be 86400 or less"},
      {"port.connection_timeout:0", "port.connection_timeout: must be greater than 0"},
      {"naming.call_timeout:0", "naming.call_timeout: must be greater than 0"},
      {"port.put_timeout:soon", "port.put_timeout: 'soon' is not a number"},
      {"naming.enable:maybe", "naming.enable: expected YES or NO, got 'maybe'"},
      {"naming.update.rebind:always", "naming.update.rebind: expected YES or NO, got 'always'"},
      {"logger.log_level:LOUD", "logger.log_level: unknown level 'LOUD'"},
      {"corba.endpoints:127.0.0.1:99999", "corba.endpoints: invalid port in '127.0.0.1:99999'"},
      {"corba.endpoint:[::1:2809", "corba.endpoint: missing ']'"},
      {"corba.nameservers:localhost, :2809", "corba.nameservers: missing host in ':2809'"},
      {"corba.nameservers:host:port", "corba.nameservers: invalid port in 'host:port'"},
      {"exec_cxt.periodic.rate:1e9", "exec_cxt.periodic.rate: must be 100000 or less"},
      {"exec_cxt.periodic.rate:100000.5", "exec_cxt.periodic.rate: must be 100000 or less"},
      {"naming.update.interval:1e-9", "naming.update.interval: must be 0.01 or more"},
      {"naming.update.interval:0.009", "naming.update.interval: must be 0.01 or more"},
      {"naming.formats:", "naming.formats: no name to bind under, got ''"},
      {"naming.formats:/", "naming.formats: no name to bind under, got '/'"},
      {"naming.formats: / , //,", "naming.formats: no name to bind under"},
      {"corba.nameservers:", "corba.nameservers: no name server given, got ''"},
      {"corba.nameservers:,,,", "corba.nameservers: no name server given, got ',,,'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    // The values are checked during load itself, so a bad one is reported before any code asks for
    // the setting.
    EXPECT_THAT(loadError({"-o", c.option}), HasSubstr(c.message));
  }
  // Values in any case are accepted.
  const coil::Properties config = load({"-o", "naming.enable:no", "-o", "logger.log_level:debug"});
  // The reader has to ignore case just as the check does, or "no" would pass loading and then be
  // misread.
  EXPECT_FALSE(RTC::detail::yesNoSetting(config, "naming.enable"));
}

TEST_F(ManagerConfig, BoundsAndNamingValuesThatWork) {
  // Both bounds are inclusive: 100000 and 0.01 load, while BadValuesAreClearErrors refuses
  // 100000.5 and 0.009. One usable entry is enough, so "/, %n.rtc" is accepted in spite of the
  // "/".
  const std::vector<std::string> cases[] = {
      {"-o", "exec_cxt.periodic.rate:100000", "-o", "naming.update.interval:0.01"},
      {"-o", "naming.formats: /, %n.rtc", "-o", "corba.nameservers: ,127.0.0.1"},
      // Without naming, where it would bind does not matter.
      {"-o", "naming.enable:NO", "-o", "naming.formats:/", "-o", "corba.nameservers:,,,"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[1]);
    EXPECT_EQ(loadError(args), "");
  }
}

TEST_F(ManagerConfig, SurprisingSettingsAreWarnings) {
  // A rate of 10000 and an interval of 1 stay silent, 20000 and 0.2 do not; the exact thresholds
  // in between are not fixed here. One setting can give several warnings, in the order of its
  // entries. With naming disabled the naming warnings disappear altogether.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> warnings;  // the start of each one
  } cases[] = {
      {{}, {}},
      {{"-o", "exec_cxt.periodic.rate:10000", "-o", "naming.update.interval:1"}, {}},
      {{"-o", "exec_cxt.periodic.rate:20000"}, {"exec_cxt.periodic.rate: 20000 Hz keeps"}},
      {{"-o", "naming.update.interval:0.2"},
       {"naming.update.interval: calling the name servers every 0.2 s"}},
      {{"-o", "naming.formats:%n.rtc, /, %h/%n"},
       {"naming.formats: '/' names nothing", "naming.formats: '%h/%n' does not end in '.rtc'"}},
      {{"-o", "naming.enable:NO", "-o", "naming.update.interval:0.2", "-o", "naming.formats:%n, /"},
       {}},
  };
  for (const auto& c : cases) {
    // back() on an empty vector is undefined, and the first row has no arguments.
    SCOPED_TRACE(c.args.empty() ? "defaults" : c.args.back());
    // load has to succeed first: these settings are legal and only draw a warning.
    const std::vector<std::string> warnings = RTC::detail::configurationWarnings(load(c.args));
    // Must be an ASSERT, because the loop below indexes c.warnings by the size of the other list.
    ASSERT_EQ(warnings.size(), c.warnings.size()) << testing::PrintToString(warnings);
    for (std::size_t i = 0; i < warnings.size(); ++i)
      EXPECT_THAT(warnings[i], testing::StartsWith(c.warnings[i]));
  }
}

TEST_F(ManagerConfig, MissingFileIsNoErrorWithI) {
  // -i works before or after -f, so a missing file can be judged only once all options are read.
  // The values are then the defaults.
  const coil::Properties config = load({"-i", "-f", "x.conf"});
  EXPECT_EQ(config.getProperty("naming.formats"), "%h.host_cxt/%n.rtc");
  EXPECT_EQ(load({"-f", "x.conf", "-i"}).getProperty("logger.log_level"), "INFO");
}

TEST_F(ManagerConfig, FileSearchOrder) {
  // Replaces the empty rtc.conf from SetUp, so each possible source now carries a value that tells
  // where it came from.
  m_dir.write("rtc.conf", "naming.formats: from-cwd\n");
  const std::string fromEnv = m_dir.write("env.conf", "naming.formats: from-env\n");
  const std::string fromOption = m_dir.write("option.conf", "naming.formats: from-option\n");

  EXPECT_EQ(load({}).getProperty("naming.formats"), "from-cwd");
  ::setenv("RTC_MANAGER_CONFIG", fromEnv.c_str(), 1);
  EXPECT_EQ(load({}).getProperty("naming.formats"), "from-env");
  // All three files exist at this point, which shows that -f beats the variable and the variable
  // beats the current directory.
  EXPECT_EQ(load({"-f", fromOption}).getProperty("naming.formats"), "from-option");
  // A variable naming a missing file falls through to the search.
  ::setenv("RTC_MANAGER_CONFIG", m_dir.file("gone.conf").c_str(), 1);
  EXPECT_EQ(load({}).getProperty("naming.formats"), "from-cwd");
}

TEST(OrbArguments, DefaultsWithoutEndpoints) {
  // Both endpoint settings are empty by default, so no -ORBendPoint appears.
  EXPECT_EQ(RTC::detail::orbArguments(RTC::detail::defaultManagerConfig()),
            (std::vector<std::string>{"-ORBgiopMaxMsgSize", "268435456", "-ORBnativeCharCodeSet",
                                      "UTF-8"}));
}

TEST(OrbArguments, EndpointsThenDefaultsThenUserArguments) {
  coil::Properties config = RTC::detail::defaultManagerConfig();
  // The empty entry between the two commas is skipped. A missing host or port stays empty in the
  // result: ":2811" becomes "giop:tcp::2811" and "localhost" becomes "giop:tcp:localhost:". The
  // entry of corba.endpoint follows those of corba.endpoints.
  config.setProperty("corba.endpoints", "127.0.0.1:2810, :2811,,[::1]:2812");
  config.setProperty("corba.endpoint", "localhost");
  // Split at spaces and tabs alike, with none left over at the ends.
  config.setProperty("corba.args", "  -ORBgiopMaxMsgSize 1000\t-ORBnativeCharCodeSet ISO-8859-1 ");

  // The defaults remain in the list even though the user repeats both options. Only the order lets
  // the user's values win, so the user's part must stay last.
  EXPECT_EQ(RTC::detail::orbArguments(config),
            (std::vector<std::string>{
                "-ORBendPoint", "giop:tcp:127.0.0.1:2810", "-ORBendPoint", "giop:tcp::2811",
                "-ORBendPoint", "giop:tcp:[::1]:2812", "-ORBendPoint",
                "giop:tcp:localhost:", "-ORBgiopMaxMsgSize", "268435456", "-ORBnativeCharCodeSet",
                "UTF-8", "-ORBgiopMaxMsgSize", "1000", "-ORBnativeCharCodeSet", "ISO-8859-1"}));

  config.setProperty("corba.endpoints", "giop:unix:/tmp/socket");
  config.setProperty("corba.endpoint", "");
  // Element 0 is "-ORBendPoint" itself. An entry that already starts with "giop:" is passed on
  // unchanged, without another "giop:tcp:" in front.
  EXPECT_EQ(RTC::detail::orbArguments(config)[1], "giop:unix:/tmp/socket");
}

// The ORB accepts what orbArguments makes, and a user option in corba.args
// overrides our default.
TEST(OrbArguments, TheOrbAcceptsThemAndTheLastOptionWins) {
  coil::Properties config = RTC::detail::defaultManagerConfig();
  // The empty port lets the ORB pick a free one, so the test does not depend on a particular port
  // being available.
  config.setProperty("corba.endpoints", "127.0.0.1:");
  config.setProperty("corba.args", "-ORBgiopMaxMsgSize 300000000");
  std::vector<std::string> args{"prog"};
  for (const std::string& arg : RTC::detail::orbArguments(config)) args.push_back(arg);
  std::vector<char*> argv;
  // Pointers are taken only after args is complete, since push_back may move the strings.
  for (auto& arg : args) argv.push_back(&arg[0]);
  // ORB_init takes argc by reference and removes the options it recognises, so it needs a variable
  // of its own.
  int argc = static_cast<int>(argv.size());

  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv.data());
  // 300000000 differs from the default 268435456 that stands earlier in the list, so this value
  // can only come from corba.args.
  EXPECT_EQ(omniORB::giopMaxMsgSize(), 300000000u);
  orb->destroy();
}

TEST(NameServerAddresses, PortDefaultsAndEmptyEntries) {
  // An absent or empty port becomes 2809. " a:1, b ,, c:3 ," gives three addresses: spaces are
  // trimmed, the empty entries dropped, and only "b" gets the default port. The colons inside
  // "[::1]" do not count as a port separator.
  const struct {
    const char* nameservers;
    std::vector<std::string> addresses;
  } cases[] = {
      {"localhost", {"localhost:2809"}},
      {"127.0.0.1:2810", {"127.0.0.1:2810"}},
      {" a:1, b ,, c:3 ,", {"a:1", "b:2809", "c:3"}},
      {"host:", {"host:2809"}},
      {"[::1], [::1]:2810", {"[::1]:2809", "[::1]:2810"}},
      {"", {}},
      {" , ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nameservers);
    coil::Properties config;
    config.setProperty("corba.nameservers", c.nameservers);
    // An empty list is a valid result here; the complaint about having no name server belongs to
    // loading.
    EXPECT_EQ(RTC::detail::nameServerAddresses(config), c.addresses);
  }
}

TEST(Settings, NumbersAndYesNo) {
  coil::Properties config;
  config.setProperty("rate", " 250.5 ");
  config.setProperty("flag", "Yes");
  // The whole text has to be a number, so "10Hz" is refused instead of being read as 10. The same
  // text also serves as a bad yes/no value.
  config.setProperty("junk", "10Hz");
  EXPECT_DOUBLE_EQ(RTC::detail::numberSetting(config, "rate"), 250.5);
  EXPECT_TRUE(RTC::detail::yesNoSetting(config, "flag"));
  EXPECT_THROW(RTC::detail::numberSetting(config, "junk"), ConfigError);
  // A key that was never set is an error too, not a silent 0.
  EXPECT_THROW(RTC::detail::numberSetting(config, "absent"), ConfigError);
  EXPECT_THROW(RTC::detail::yesNoSetting(config, "junk"), ConfigError);
}

}  // namespace
