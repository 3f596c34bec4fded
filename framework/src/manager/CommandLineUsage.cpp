/*
 * Builds the help text of a program as a string and leaves printing and exiting to the caller.
 * programName() reduces argv[0] to the name that commandLineUsage() puts on its first line.
 */
#include "manager/CommandLineUsage.h"

#include <cstring>

namespace RTC {
namespace detail {

std::string programName(const char* argv0) {
  if (argv0 == nullptr) return "manager";
  // Keeps what follows the last slash: "/usr/bin/host" gives "host" and "host" stays as it is. A
  // path ending in a slash leaves nothing, so "manager" is used.
  const char* slash = std::strrchr(argv0, '/');
  const std::string name = slash == nullptr ? argv0 : slash + 1;
  return name.empty() ? "manager" : name;
}

std::string commandLineUsage(const std::string& program, const char* summary) {
  // A null summary selects the general wording. A given one gets its line break here and so should
  // not end in one.
  const std::string serves =
      summary == nullptr
          ? "Hosts one RT component: registers it with the name servers and serves it\n"
            "until SIGINT or SIGTERM, or until its last component has ended.\n"
          : std::string(summary) +
                "\n"
                "The component is registered with the name servers and served until SIGINT\n"
                "or SIGTERM, or until its last component has ended.\n";
  // Only the program name and `serves` vary. The options, search order and exit codes are literal
  // text, so a change in that behaviour has to be repeated here by hand.
  return "Usage: " + program + " [-f FILE] [-i] [-o KEY:VALUE]... [-p PORT] [-a] [-d]\n" + serves +
         "\n"
         "  -f FILE       read the configuration from FILE; a missing FILE is an\n"
         "                error unless -i is given\n"
         "  -i            no configuration file is required\n"
         "  -o KEY:VALUE  set one configuration key (repeatable); split at the first\n"
         "                colon, so -o corba.nameservers:127.0.0.1:2809 works\n"
         "  -p PORT       listen on PORT on every interface (corba.endpoints :PORT)\n"
         "  -a            serve no manager object\n"
         "  -d            run as the master manager\n"
         "  -h, --help    show this help\n"
         "\n"
         "Without -f the first file found of $RTC_MANAGER_CONFIG, ./rtc.conf,\n"
         "/etc/rtc.conf, /etc/rtc/rtc.conf, /usr/local/etc/rtc.conf and\n"
         "/usr/local/etc/rtc/rtc.conf is read. It holds one \"key: value\" a line; '#'\n"
         "starts a comment line and a trailing backslash continues a line.\n"
         "Precedence: built-in defaults < file < -o.\n"
         "\n"
         "The keys and their defaults are in the table under \"Configuration\" in\n"
         "the README (share/doc/quelvox/README.md of the installation,\n"
         "/usr/share/doc/quelvox/README.md from the Debian package).\n"
         "\n"
         "Exit status: 0 after an orderly shutdown, 1 for a configuration that\n"
         "cannot be used, 2 for bad usage.\n";
}

}  // namespace detail
}  // namespace RTC
