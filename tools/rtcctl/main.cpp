// rtcctl: lists, inspects, connects, activates and stops RT components
// through their name servers, using only the standard wire interface.
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "rtcctl/ClientOrb.h"
#include "rtcctl/CommandError.h"
#include "rtcctl/Commands.h"
#include "rtcctl/ComponentTree.h"

namespace {

// Goes to standard output for a help request and to standard error when no command is given. The
// short forms passed to requireCount and onePath repeat its command lines, and main returns the
// exit statuses it lists, so change them together.
const char* const kUsage =
    "Usage: rtcctl COMMAND [OPTIONS] [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  ls [-l] [PATH]              list the contexts and components under PATH (default /);\n"
    "                              -l adds a heading, state and port counts (total/connected:\n"
    "                              all, in, out, service); a zombie (dead binding) shows as *NAME\n"
    "  cat PATH[:PORT]             show a component's profile, state, execution contexts\n"
    "                              and ports with their connections (or one port)\n"
    "  connect A:PORT B:PORT [-p KEY=VALUE]... [-n NAME] [-i ID]\n"
    "                              connect two data ports; connect() is called on A's port\n"
    "  disconnect A:PORT [B:PORT] [-i ID]\n"
    "                              remove the connections of A's port (only those to B's\n"
    "                              port, only the one with ID)\n"
    "  activate PATH               activate a component in its execution context\n"
    "  deactivate PATH             deactivate a component in its execution context\n"
    "  exit PATH                   make a component finalize itself\n"
    "\n"
    "Paths: /HOST[:PORT]/CONTEXT.../NAME.rtc, the first element being the name server\n"
    "(port 2809 when none is given), e.g. /127.0.0.1:2809/myhost.host_cxt/Quelvox0.rtc.\n"
    "\"/\" lists those of the name servers in RTCTREE_NAMESERVERS (comma-separated, default\n"
    "localhost) that answer.\n"
    "\n"
    "connect fills in dataport.dataflow_type=push, dataport.interface_type=corba_cdr,\n"
    "dataport.subscription_type=new and dataport.data_type from A's port unless -p sets them.\n"
    "\n"
    "Exit status: 0 on success, 1 when a command fails, 2 for a usage error.\n";

using rtcctl::UsageError;

// Splits `args` into positional arguments and the options in `valued`
// (each takes a value) or `flags`.
struct ParsedArgs {
  // Kept in command-line order, with options and their values taken out, so the handlers can index
  // it.
  std::vector<std::string> positional;
  // A multimap because an option may be repeated. Equal keys keep their insertion order, which
  // both the -p loop and lastOption rely on.
  std::multimap<std::string, std::string> options;
};

// Options and positional arguments may be mixed: "A:out -p k=v B:in" gives two positionals and one
// -p entry. An option found in neither list throws UsageError, so each command accepts just the
// options it names.
ParsedArgs parseArgs(const std::vector<std::string>& args, const std::vector<std::string>& valued,
                     const std::vector<std::string>& flags) {
  auto contains = [](const std::vector<std::string>& list, const std::string& item) {
    for (const std::string& entry : list)
      if (entry == item) return true;
    return false;
  };
  ParsedArgs parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" or an empty argument counts as positional; a longer argument starting with '-'
    // must be a known option.
    if (arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
    } else if (contains(flags, arg)) {
      // The value stays empty because callers test a flag by its count.
      parsed.options.emplace(arg, "");
    } else if (contains(valued, arg)) {
      if (i + 1 == args.size()) throw UsageError("option " + arg + " needs a value");
      // The next argument is taken as the value whatever it looks like, even with a leading '-'.
      // Advancing i here keeps the loop from reading it again as an argument of its own.
      parsed.options.emplace(arg, args[++i]);
    } else {
      throw UsageError("unknown option " + arg);
    }
  }
  return parsed;
}

// The last occurrence wins: "-n a -n b" gives "b". An option that was not given yields an empty
// string, the same result as one given with an empty value.
std::string lastOption(const ParsedArgs& parsed, const std::string& name) {
  auto range = parsed.options.equal_range(name);
  std::string value;
  for (auto it = range.first; it != range.second; ++it) value = it->second;
  return value;
}

// Both bounds are inclusive. The form is the command's own usage line, so the error shows the
// syntax of that command alone.
void requireCount(const ParsedArgs& parsed, std::size_t least, std::size_t most,
                  const std::string& form) {
  if (parsed.positional.size() < least || parsed.positional.size() > most)
    throw UsageError("usage: rtcctl " + form);
}

void run(const std::string& command, const std::vector<std::string>& args) {
  using namespace rtcctl;
  // The argument of a command that takes exactly one path and no options.
  auto onePath = [&](const std::string& form) {
    // With both option lists empty, an argument such as "-l" is refused as unknown instead of
    // being taken for a path.
    const ParsedArgs parsed = parseArgs(args, {}, {});
    requireCount(parsed, 1, 1, form);
    return parsed.positional[0];
  };
  // Building the table runs none of the handlers. They capture args and onePath by reference,
  // which is sound because the chosen one is called before run returns; a handler must not be kept
  // beyond that.
  const std::map<std::string, std::function<void(ComponentTree&)>> commands = {
      {"ls",
       [&](ComponentTree& tree) {
         const ParsedArgs parsed = parseArgs(args, {}, {"-l"});
         requireCount(parsed, 0, 1, "ls [-l] [PATH]");
         // Without a path, ls starts at the root "/", the list of name servers.
         listCommand(tree, parsed.positional.empty() ? "/" : parsed.positional[0],
                     parsed.options.count("-l") > 0, std::cout);
       }},
      {"cat",
       [&](ComponentTree& tree) { catCommand(tree, onePath("cat PATH[:PORT]"), std::cout); }},
      {"connect",
       [&](ComponentTree& tree) {
         const ParsedArgs parsed = parseArgs(args, {"-p", "-n", "-i"}, {});
         requireCount(parsed, 2, 2, "connect A:PORT B:PORT [-p KEY=VALUE]... [-n NAME] [-i ID]");
         ConnectRequest request;
         request.from = parsed.positional[0];
         request.to = parsed.positional[1];
         auto properties = parsed.options.equal_range("-p");
         // Pairs are applied in command-line order and setProperty replaces earlier values, so "-p
         // k=1 -p k=2" leaves k as 2.
         for (auto it = properties.first; it != properties.second; ++it) {
           // A malformed pair is a mistake on the command line, so the exception is turned into a
           // UsageError, which main reports with status 2.
           try {
             const auto entry = parseKeyValue(it->second);
             setProperty(request.properties, entry.first, entry.second);
           } catch (const std::invalid_argument& error) {
             throw UsageError(error.what());
           }
         }
         request.name = lastOption(parsed, "-n");
         request.id = lastOption(parsed, "-i");
         connectCommand(tree, request);
       }},
      {"disconnect",
       [&](ComponentTree& tree) {
         const ParsedArgs parsed = parseArgs(args, {"-i"}, {});
         requireCount(parsed, 1, 2, "disconnect A:PORT [B:PORT] [-i ID]");
         // A second port or an ID that was not given is passed on as an empty string.
         disconnectCommand(tree, parsed.positional[0],
                           parsed.positional.size() > 1 ? parsed.positional[1] : "",
                           lastOption(parsed, "-i"));
       }},
      {"activate",
       [&](ComponentTree& tree) {
         transitionCommand(tree, onePath("activate PATH"), Transition::Activate);
       }},
      {"deactivate",
       [&](ComponentTree& tree) {
         transitionCommand(tree, onePath("deactivate PATH"), Transition::Deactivate);
       }},
      {"exit", [&](ComponentTree& tree) { exitCommand(tree, onePath("exit PATH")); }},
  };
  // The lookup comes before the ORB is created, so a mistyped command fails without any CORBA
  // setup. Arguments are checked later, inside the handler, when the ORB already exists.
  const auto found = commands.find(command);
  if (found == commands.end()) throw UsageError("unknown command '" + command + "'");
  // The tree is built from the ORB and must be declared after it: locals are destroyed in reverse
  // order, so the tree goes first, also when a handler throws.
  ClientOrb orb;
  ComponentTree tree(orb.orb());
  found->second(tree);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string command = argv[1];
  // Help is recognised only as the first argument. In "ls --help" the word reaches parseArgs and
  // is refused as an unknown option.
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  try {
    // With a command and nothing after it, argc is 2 and both pointers are equal, which gives an
    // empty argument list.
    run(command, std::vector<std::string>(argv + 2, argv + argc));
    // Buffered output may fail only when it is written out, for example on a full disk. Flushing
    // before the stream is tested lets such a failure turn into status 1 instead of a false
    // success.
    std::cout.flush();
    if (!std::cout) {
      std::cerr << "rtcctl: cannot write the output" << std::endl;
      return 1;
    }
    return 0;
  } catch (const UsageError& error) {
    std::cerr << "rtcctl: " << error.what() << " (see rtcctl --help)" << std::endl;
    return 2;
  } catch (const rtcctl::CommandError& error) {
    std::cerr << "rtcctl: " << error.what() << std::endl;
  } catch (const CORBA::SystemException& error) {
    // CORBA::SystemException derives from CORBA::Exception, so its handler has to stand before the
    // general one, or this fuller description would never be printed.
    std::cerr << "rtcctl: " << rtcctl::describe(error) << std::endl;
  } catch (const CORBA::Exception& error) {
    std::cerr << "rtcctl: unexpected CORBA exception " << error._name() << std::endl;
  }
  // Reached from the handlers that print a message without returning, so failed commands and CORBA
  // errors share status 1, while usage errors have already returned 2.
  return 1;
}
