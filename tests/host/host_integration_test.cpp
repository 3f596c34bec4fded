// The component host of both programs: exports, profile, command line,
// shutdown and the failure path, with the programs as real processes under
// a real omniNames.
#include <gtest/gtest.h>
#include <omniORB4/CORBA.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <omniORB4/Naming.hh>
#include <rtm/idl/RTC.hh>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/NameServer.h"
#include "support/PortLink.h"
#include "support/SampleComponents.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

using namespace testing_support;

namespace {

// What the tests expect of one host program. registration is the function its binary has to
// export, and typeName also gives the name of the first instance, as in Quelvox0.
struct Program {
  const char* file;
  const char* registration;
  const char* typeName;
  const char* description;
  std::vector<std::string> help;  // what --help says about this program alone
};

// The first help entry must be words that only this program prints, because the help test also
// searches for them in the other program's text. The line break inside one entry is part of the
// match, so wrapping that help text differently fails the test.
const Program programs[] = {
    {"QuelvoxComp",
     "QuelvoxInit",
     "Quelvox",
     "Wave Play Component",
     {"The wave player", "\"inSpeakData\"", "\"Speak\"", "\"Done!\"", "SDL_AUDIODRIVER",
      "\"QuelvoxComp: no sound output", "\"Without sound\noutput\""}},
    {"QuelvoxTestComp",
     "QuelvoxTestInit",
     "QuelvoxTest",
     "Quelvox Test Component",
     {"The test sender", "\"outSpeakData\"", "\"sendtext.xml\" from the current folder",
      "each key sends once"}},
};

std::string binary(const Program& program) {
  return std::string(QUELVOX_BIN_DIR) + "/" + program.file;
}

// Output of a shell pipeline.
std::string capture(const std::string& command) {
  // A failed popen gives the same empty string as a command that prints nothing, and the exit
  // status is dropped. A caller that needs output has to check for it, as the export test does.
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

CORBA::ORB_ptr clientOrb() {
  // Made on first use and kept for the whole test process. The static variable owns the ORB, so
  // callers must not release the pointer they get.
  static CORBA::ORB_var orb = [] {
    int argc = 0;
    return CORBA::ORB_init(argc, nullptr);
  }();
  return orb.in();
}

// The component bound as `id`.rtc under `context` in `nameServer`, or nil.
RTC::RTObject_ptr resolveComponent(const NameServer& nameServer, const std::string& context,
                                   const std::string& id) {
  // Any CORBA exception counts as not found. That lets waitFor poll this while a program is still
  // starting, and lets the same nil show later that the name is gone. The caller owns a reference
  // that is not nil.
  try {
    CORBA::Object_var object = clientOrb()->string_to_object(
        ("corbaloc::" + nameServer.address() + "/NameService").c_str());
    CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(object);
    CosNaming::Name name;
    name.length(2);
    // The last dot separates id from kind: hosttest.ctx gives id hosttest and kind ctx. The
    // context must contain a dot; without one the whole text would become both.
    const std::string::size_type dot = context.rfind('.');
    name[0].id = context.substr(0, dot).c_str();
    name[0].kind = context.substr(dot + 1).c_str();
    name[1].id = id.c_str();
    name[1].kind = "rtc";
    CORBA::Object_var bound = root->resolve(name);
    return RTC::RTObject::_narrow(bound);
  } catch (const CORBA::Exception&) {  // not bound, or the server is gone
    return RTC::RTObject::_nil();
  }
}

// Runs one program with its endpoint on the loopback address and its log and working directory in
// dir. Extra arguments follow the fixed ones. Tests declare the name server and the directory
// first, so that both outlive the process object.
class HostProcess {
 public:
  HostProcess(const Program& program, const NameServer& nameServer, const TempDir& dir,
              const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv{binary(program),
                                  "-o",
                                  "corba.nameservers:" + nameServer.address(),
                                  "-o",
                                  "corba.endpoints:127.0.0.1:",
                                  "-o",
                                  "logger.file_name:" + dir.file("rtc.log")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    ChildProcess::Options options;
    options.workingDirectory = dir.path();
    // SDL's dummy driver plays nothing, so no sound device is needed.
    options.environment = {"SDL_AUDIODRIVER=dummy"};
    options.input = ChildProcess::Input::Pipe;
    process = std::make_unique<ChildProcess>(argv, options);
  }
  std::unique_ptr<ChildProcess> process;
};

}  // namespace

TEST(HostExports, RegistrationFunctionIsTheOnlyOwnDynamicSymbol) {
  for (const Program& program : programs) {
    SCOPED_TRACE(program.file);
    // Lists the names the binary itself defines in its dynamic symbol table, demangled. A C++
    // function would appear with its parameter list, so only one with C linkage can equal
    // registration.
    const std::string symbols =
        capture("nm -D --defined-only " + binary(program) + " | awk '{print $3}' | c++filt");
    ASSERT_NE(symbols, "");
    std::istringstream lines(symbols);
    std::string symbol;
    bool registration = false;
    while (std::getline(lines, symbol)) {
      // Has to skip the checks below, since the allowed name itself contains Quelvox and Init.
      if (symbol == program.registration) {
        registration = true;
        continue;
      }
      // Anything else must come from the ORB or the C++ library, which
      // define the same inline functions and objects.
      for (const char* own : {"RTC::", "coil::", "SDOPackage::", "OpenRTM::", "Quelvox",
                              "Base64Codec", "Keyboard", "Sound", "Init"}) {
        EXPECT_EQ(symbol.find(own), std::string::npos) << "exported: " << symbol;
      }
    }
    EXPECT_TRUE(registration) << symbols;
  }
}

TEST(HostProfile, ComponentIsRegisteredWithItsProfileAndEndsCleanlyOnSigint) {
  for (const Program& program : programs) {
    SCOPED_TRACE(program.file);
    NameServer nameServer;
    TempDir dir;
    // A framework option that must reach the manager unchanged through both
    // init calls: the naming format.
    HostProcess host(program, nameServer, dir, {"-o", "naming.formats:hosttest.ctx/%n.rtc"});
    // Instances are numbered from 0 and %n in the naming format becomes this name, so Quelvox is
    // bound as Quelvox0.rtc below hosttest.ctx.
    const std::string instance = std::string(program.typeName) + "0";
    RTC::RTObject_var component;
    ASSERT_TRUE(waitFor(
        [&] {
          // Assigning to the _var takes over the new reference and releases the one from the
          // previous attempt.
          component = resolveComponent(nameServer, "hosttest.ctx", instance);
          return !CORBA::is_nil(component);
        },
        std::chrono::seconds(15)))
        << host.process->errors();

    RTC::ComponentProfile_var profile = component->get_component_profile();
    EXPECT_STREQ(profile->instance_name, instance.c_str());
    EXPECT_STREQ(profile->type_name, program.typeName);
    EXPECT_STREQ(profile->description, program.description);
    EXPECT_STREQ(profile->version, "1.0.0");
    EXPECT_STREQ(profile->vendor, "VenderName");
    EXPECT_STREQ(profile->category, "Category");
    const std::pair<const char*, const char*> pairs[] = {{"implementation_id", program.typeName},
                                                         {"type_name", program.typeName},
                                                         {"activity_type", "SPORADIC"},
                                                         {"kind", "DataFlowComponent"},
                                                         {"max_instance", "1"},
                                                         {"language", "C++"},
                                                         {"lang_type", "compile"}};
    for (const auto& pair : pairs) {
      EXPECT_EQ(stringProperty(profile->properties, pair.first), pair.second) << pair.first;
    }

    // The order matters: the name is looked up only after the process has ended. The name server
    // is still running then, so nil means that the program took its own name out.
    host.process->signal(SIGINT);
    EXPECT_EQ(host.process->wait(std::chrono::seconds(10)), 0) << host.process->errors();
    EXPECT_TRUE(CORBA::is_nil(resolveComponent(nameServer, "hosttest.ctx", instance)));
    EXPECT_EQ(host.process->errors(), "");
  }
}

TEST(HostFailure, ComponentCreateFailedGoesToStderrAndAborts) {
  TempDir dir;
  ChildProcess::Options options;
  options.workingDirectory = dir.path();
  // With naming off the program needs no name server, so the failing initialisation is all that is
  // tested.
  ChildProcess host({std::string(TEST_PROGRAM_DIR) + "/FailingComp", "-o", "naming.enable:NO", "-o",
                     "corba.endpoints:127.0.0.1:", "-o", "logger.file_name:" + dir.file("rtc.log")},
                    options);
  // ChildProcess reports death by a signal as 128 plus its number, as a shell does: SIGABRT is 6
  // on Linux, which gives 134.
  EXPECT_EQ(host.wait(std::chrono::seconds(10)), 128 + SIGABRT);
  EXPECT_EQ(host.errors(), "Component create failed.\n");
  EXPECT_EQ(host.output(), "");
}

// The program's own part comes first, then the framework's options; the
// other program's part is not there.
TEST(HostCommandLine, HelpSaysWhatTheProgramDoesBeforeTheOptions) {
  for (const Program& program : programs) {
    SCOPED_TRACE(program.file);
    TempDir dir;
    ChildProcess::Options options;
    options.workingDirectory = dir.path();
    ChildProcess help({binary(program), "--help"}, options);
    ASSERT_EQ(help.wait(std::chrono::seconds(10)), 0) << help.errors();
    const std::string text = help.output();
    // The first line of the option list marks where the program's own part ends. The line break
    // and the two blanks keep the [-f FILE] of the usage line from matching.
    const std::string::size_type optionsAt = text.find("\n  -f FILE ");
    ASSERT_NE(optionsAt, std::string::npos) << text;
    for (const std::string& words : program.help) {
      // For missing words find returns npos, the largest value, so this one comparison checks both
      // that they are there and that they come early enough.
      EXPECT_LT(text.find(words), optionsAt) << words << " in\n" << text;
    }
    for (const Program& other : programs) {
      // Both loops refer to entries of the same array, so equal addresses mean the same program.
      if (&other != &program) {
        EXPECT_EQ(text.find(other.help[0]), std::string::npos) << text;
      }
    }
    EXPECT_EQ(text.find("Hosts one RT component"), std::string::npos) << text;
    std::istringstream lines(text);
    // Lengths are counted in octets; at most 79 fit a terminal of 80 columns.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
  }
}

TEST(HostCommandLine, HelpAndBadUsageAreAnsweredBeforeAnythingStarts) {
  // "PROGRAM" stands for the program's name.
  const struct {
    std::vector<std::string> args;
    // The exit status is 0 for help, 2 for a bad command line and 1 for a configuration file that
    // cannot be opened.
    int status;
    const char* message;  // standard output with status 0 (its start), else standard error
  } cases[] = {
      {{"--help"}, 0, "Usage: PROGRAM [-f FILE]"},
      {{"-h"}, 0, "Usage: PROGRAM [-f FILE]"},
      {{"-o", "naming.enable:NO", "extra-arg"},
       2,
       "PROGRAM: unexpected argument 'extra-arg' (see PROGRAM --help)\n"},
      {{"-z"}, 2, "PROGRAM: unknown option '-z' (see PROGRAM --help)\n"},
      {{"-p", "notaport"},
       2,
       "PROGRAM: option '-p' needs a port number, got 'notaport' (see PROGRAM --help)\n"},
      {{"-f", "missing.conf"},
       1,
       "PROGRAM: cannot open configuration file 'missing.conf': No such file or directory "
       "(with -i it runs without one)\n"},
  };
  for (const Program& program : programs) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(program.file) + " " + c.args.back());
      std::string message = c.message;
      // Some messages hold the name twice, so this repeats until none is left. Starting over each
      // time ends because no program's file name contains the word; 7 is its length.
      for (std::size_t at; (at = message.find("PROGRAM")) != std::string::npos;) {
        message.replace(at, 7, program.file);
      }
      TempDir dir;
      std::vector<std::string> argv{binary(program)};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      ChildProcess::Options options;
      // A new directory serves two checks: missing.conf cannot be in it, and whatever the program
      // creates shows up in the listing at the end.
      options.workingDirectory = dir.path();
      ChildProcess process(argv, options);
      ASSERT_EQ(process.wait(std::chrono::seconds(10)), c.status) << process.errors();
      if (c.status == 0) {
        // rfind with position 0 can match only at the start, so this asks whether the output
        // begins with the message; the rest of the help may follow.
        EXPECT_EQ(process.output().rfind(message, 0), 0u) << process.output();
        EXPECT_EQ(process.errors(), "");
      } else {
        EXPECT_EQ(process.errors(), message);
        EXPECT_EQ(process.output(), "");
      }
      // Nothing was started: not even the log was opened.
      EXPECT_EQ(capture("ls -A " + dir.path()), "");
    }
  }
}
