/*
 * Builds the manager's configuration from built-in defaults, at most one configuration file and
 * the command line, each layer overriding the one before. loadManagerConfig() parses the options
 * first, since -f and -i decide how the file is chosen, then reads the file, lays the collected
 * options over it and validates the merged result. Errors are thrown as ConfigError, or as
 * UsageError for a bad command line, which lets the caller choose the exit status.
 * configurationWarnings() covers values that work but come at a cost, and expects a configuration
 * that has passed validation.
 */
#include "manager/ManagerConfig.h"

#include <rtm/SystemLogger.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "naming/NamingFormat.h"
#include "orb/OrbArguments.h"
#include "util/Settings.h"
#include "util/TextList.h"

namespace RTC {
namespace detail {

namespace {

const char* const kBlanks = " \t\r\n\f\v";

// clang-format off
// Key, default, key, default ... closed by an empty key.
const char* kDefaults[] = {
    "corba.nameservers",                "localhost",
    "corba.endpoints",                  "",
    "corba.endpoint",                   "",
    "corba.args",                       "",
    "naming.enable",                    "YES",
    "naming.formats",                   "%h.host_cxt/%n.rtc",
    "naming.update.interval",           "10.0",
    "naming.update.rebind",             "NO",
    "naming.call_timeout",              "3.0",
    "exec_cxt.periodic.rate",           "1000.0",
    "exec_cxt.sync_transition",         "YES",
    "exec_cxt.transition_timeout",      "0.5",
    "exec_cxt.callback_timeout",        "10.0",
    "exec_cxt.attach_timeout",          "2.0",
    "exec_cxt.leave_timeout",           "2.0",
    "manager.components.preconnect",    "",
    "manager.components.preactivation", "",
    "manager.shutdown_on_nortcs",       "YES",
    "manager.name",                     "manager",
    "manager.corba_servant",            "YES",
    "manager.is_master",                "NO",
    "logger.enable",                    "YES",
    "logger.file_name",                 "./rtc%p.log",
    "logger.log_level",                 "INFO",
    "port.call_timeout",                "5.0",
    "port.check_timeout",               "1.0",
    "port.put_timeout",                 "20.0",
    "port.connection_timeout",          "60.0",
    ""};
// clang-format on

const char* const kConfigFileSearch[] = {"./rtc.conf", "/etc/rtc.conf", "/etc/rtc/rtc.conf",
                                         "/usr/local/etc/rtc.conf", "/usr/local/etc/rtc/rtc.conf"};

const char* const kDefaultNameServerPort = "2809";

void parseConfigLine(const std::string& text, const std::string& path, int line,
                     coil::Properties& into) {
  // The first ':' or '=' ends the key, so a value may hold more of them: "corba.nameservers:
  // host:2810" gives the value "host:2810".
  const std::size_t separator = text.find_first_of(":=");
  const std::string key = trimBlanks(text.substr(0, separator));
  if (separator == std::string::npos || key.empty()) {
    throw ConfigError(path + ":" + std::to_string(line) + ": expected \"key: value\", got '" +
                      trimBlanks(text) + "'");
  }
  into.setProperty(key, trimBlanks(text.substr(separator + 1)));
}

void setOption(char option, const std::string& value, coil::Properties& overrides) {
  // Called for -p and -o only. "-p 2810" becomes the endpoint ":2810", a port without a host; -o
  // splits at the first ':' and, unlike a file line, does not accept '=' in its place.
  if (option == 'p') {
    const std::string port = trimBlanks(value);
    if (!isPortNumber(port)) {
      throw UsageError("option '-p' needs a port number, got '" + value + "'");
    }
    overrides.setProperty("corba.endpoints", ":" + port);
    return;
  }
  const std::size_t colon = value.find(':');
  const std::string key = trimBlanks(value.substr(0, colon));
  if (colon == std::string::npos || key.empty()) {
    throw UsageError("option '-o' needs a key:value pair, got '" + value + "'");
  }
  overrides.setProperty(key, trimBlanks(value.substr(colon + 1)));
}

struct CommandLine {
  // Kept apart from the configuration until the file has been read, so an option wins over the
  // file wherever it stands.
  coil::Properties overrides;
  std::string configFile;
  bool configFileGiven = false;
  bool configFileOptional = false;
  bool help = false;
};

// Stops at -h or --help: what follows is not looked at.
CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc && !line.help; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      line.help = true;
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') throw UsageError("unexpected argument '" + arg + "'");
    if (arg[1] == '-') throw UsageError("unknown option '" + arg + "'");
    // Short options can be joined: in "-aif my.conf" the letters a and i take effect and f takes
    // the next argument, while in "-fmy.conf" the rest is the value.
    for (std::size_t j = 1; j < arg.size(); ++j) {
      const char option = arg[j];
      if (option == 'h') {
        line.help = true;
        break;
      } else if (option == 'a') {
        line.overrides.setProperty("manager.corba_servant", "NO");
      } else if (option == 'd') {
        line.overrides.setProperty("manager.is_master", "YES");
      } else if (option == 'i') {
        line.configFileOptional = true;
      } else if (option == 'f' || option == 'o' || option == 'p') {
        std::string value;
        if (j + 1 < arg.size()) {
          value = arg.substr(j + 1);
        } else if (i + 1 < argc) {
          // Takes the next argument whatever it looks like: "-f -i" names a file called "-i".
          value = argv[++i];
        } else {
          throw UsageError(std::string("option '-") + option + "' needs an argument");
        }
        if (option == 'f') {
          line.configFile = value;
          line.configFileGiven = true;
        } else {
          setOption(option, value, line.overrides);
        }
        // Either the rest of this argument was the value or nothing was left of it, so no more
        // option letters follow.
        break;
      } else if (arg.size() == 2) {
        throw UsageError("unknown option '" + arg + "'");
      } else {
        throw UsageError(std::string("unknown option '-") + option + "' in '" + arg + "'");
      }
    }
  }
  return line;
}

void readConfiguredFile(const CommandLine& line, coil::Properties& config) {
  if (line.configFileGiven) {
    // A file given with -f is the only candidate: if it cannot be opened, -i leaves the defaults
    // in place and the search below is not tried.
    if (!readConfigFile(line.configFile, config) && !line.configFileOptional) {
      throw ConfigError("cannot open configuration file '" + line.configFile +
                        "': " + std::strerror(errno) + " (with -i it runs without one)");
    }
    return;
  }
  const char* fromEnvironment = std::getenv("RTC_MANAGER_CONFIG");
  // A file named by the environment that cannot be opened is passed over without a message, and
  // the search goes on. The first file that opens ends it; files are not merged.
  if (fromEnvironment != nullptr && fromEnvironment[0] != '\0' &&
      readConfigFile(fromEnvironment, config)) {
    return;
  }
  for (const char* candidate : kConfigFileSearch) {
    if (readConfigFile(candidate, config)) return;
  }
}

void requireNumber(const coil::Properties& config, const std::string& key, bool zeroAllowed) {
  const double value = numberSetting(config, key);
  if (value < 0 || (!zeroAllowed && value == 0)) {
    throw ConfigError(key + ": must be " + (zeroAllowed ? "0 or more" : "greater than 0") +
                      ", got '" + config.getProperty(key) + "'");
  }
}

// A period of 10 us is about what one wait and wake-up of the execution
// context's thread costs: at 100 kHz it takes two thirds of a core with
// nothing to run, at 1 MHz a whole core, and the rate is no longer kept.
const double kHighestRate = 1e5;
// From here on an idle execution context takes a tenth of a core.
const double kBusyRate = 1e4;
// The binder counts in milliseconds; below 10 ms it re-binds with hardly a
// pause and keeps the name servers busy.
const double kShortestNamingInterval = 0.01;
// Names come back after a name server restart; doing that more than once a
// second only adds traffic.
const double kBriefNamingInterval = 1.0;
// A call to a peer may wait a day at most.
const double kLongestCallTimeout = 86400;

// Refuses a value of `key` beyond `bound`, saying `why` it cannot work.
void requireBound(const coil::Properties& config, const std::string& key, double bound, bool upper,
                  const std::string& why) {
  const double value = numberSetting(config, key);
  // The bound itself is allowed: a rate of 100000 passes and 100001 is refused.
  if (upper ? value <= bound : value >= bound) return;
  std::ostringstream text;
  text << key << ": must be " << bound << (upper ? " or less" : " or more") << " (" << why
       << "), got '" << config.getProperty(key) << "'";
  throw ConfigError(text.str());
}

// An entry of naming.formats such as "/" or "//" binds nothing.
bool namesNothing(const std::string& format) { return splitNamePath(format).empty(); }

// With naming enabled, a component must have somewhere to be bound and a name.
void validateNaming(const coil::Properties& config) {
  if (!yesNoSetting(config, "naming.enable")) return;
  if (nameServerAddresses(config).empty()) {
    throw ConfigError("corba.nameservers: no name server given, got '" +
                      config.getProperty("corba.nameservers") +
                      "' (naming.enable: NO registers with none)");
  }
  const std::vector<std::string> formats = splitTrimmed(config.getProperty("naming.formats"), ',');
  // all_of is also true for an empty list, so having no entries is refused too. One usable entry
  // is enough; configurationWarnings() mentions the others.
  if (std::all_of(formats.begin(), formats.end(), namesNothing)) {
    throw ConfigError("naming.formats: no name to bind under, got '" +
                      config.getProperty("naming.formats") + "'");
  }
}

// Reports a bad value at start-up rather than when it is first used.
void validate(const coil::Properties& config) {
  // These two are called for the errors they throw; Manager::init() calls them again for the
  // results.
  orbArguments(config);
  nameServerAddresses(config);
  // Sign before bound, so the message fits the mistake: an interval of 0 is told to be greater
  // than 0, while 0.005 gets past this and fails the 0.01 limit below.
  requireNumber(config, "naming.update.interval", false);
  requireNumber(config, "exec_cxt.periodic.rate", false);
  // The one number checked here that may be 0.
  requireNumber(config, "exec_cxt.transition_timeout", true);
  requireBound(config, "exec_cxt.periodic.rate", kHighestRate, true,
               "a period shorter than 10 us cannot be kept");
  requireBound(config, "naming.update.interval", kShortestNamingInterval, false,
               "seconds; shorter re-binds follow each other without pause");
  for (const char* key : {"naming.call_timeout", "exec_cxt.callback_timeout",
                          "exec_cxt.attach_timeout", "exec_cxt.leave_timeout", "port.call_timeout",
                          "port.check_timeout", "port.put_timeout", "port.connection_timeout"}) {
    requireNumber(config, key, false);
    requireBound(config, key, kLongestCallTimeout, true,
                 "seconds; a peer that has not answered in a day will not");
  }
  for (const char* key : {"naming.enable", "naming.update.rebind", "exec_cxt.sync_transition",
                          "manager.shutdown_on_nortcs", "manager.corba_servant",
                          "manager.is_master", "logger.enable"}) {
    yesNoSetting(config, key);
  }
  validateNaming(config);
  Logger::Level level;
  if (!Logger::parseLevel(config.getProperty("logger.log_level"), level)) {
    throw ConfigError("logger.log_level: unknown level '" + config.getProperty("logger.log_level") +
                      "' (SILENT FATAL ERROR WARN INFO DEBUG TRACE VERBOSE PARANOID)");
  }
}

}  // namespace

coil::Properties defaultManagerConfig() { return coil::Properties(kDefaults); }

bool readConfigFile(const std::string& path, coil::Properties& into) {
  struct stat info;
  // Opening a directory for reading can succeed on POSIX systems and would then look like an empty
  // file. errno is set by hand because readConfiguredFile() prints it.
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  std::ifstream in(path);
  if (!in) return false;

  std::string raw;
  std::string text;
  bool continued = false;
  int lineNumber = 0;
  int startLine = 0;
  while (std::getline(in, raw)) {
    ++lineNumber;
    if (continued) {
      const std::size_t first = raw.find_first_not_of(kBlanks);
      // The indentation of a continuation line is dropped: "key: a," ended by a backslash and
      // followed by "   b" becomes "key: a,b".
      text += first == std::string::npos ? std::string() : raw.substr(first);
    } else {
      startLine = lineNumber;
      text = raw;
      const std::string trimmed = trimBlanks(text);
      // Comments are recognised only here, at the start of an entry: a '#' line after a backslash
      // becomes part of the value, and a comment that ends in a backslash does not continue.
      if (trimmed.empty() || trimmed[0] == '#') continue;
    }
    const std::size_t last = text.find_last_not_of(kBlanks);
    // Blanks after the backslash do not matter, so continuation also works in files with CR LF
    // line ends; erase() removes them together with the backslash.
    continued = last != std::string::npos && text[last] == '\\';
    if (continued) {
      text.erase(last);
      continue;
    }
    // An error names the line where the entry began. It leaves as an exception, with the keys of
    // earlier entries already set in `into`.
    parseConfigLine(text, path, startLine, into);
  }
  // The file ended while an entry was being continued: what was gathered still counts, and a lone
  // backslash adds nothing.
  if (continued && !trimBlanks(text).empty()) parseConfigLine(text, path, startLine, into);
  return true;
}

// Parsing goes from left to right, so "-h -x" asks for help but "-x -h" throws UsageError.
bool helpRequested(int argc, char** argv) { return parseCommandLine(argc, argv).help; }

coil::Properties loadManagerConfig(int argc, char** argv) {
  const CommandLine line = parseCommandLine(argc, argv);
  coil::Properties config = defaultManagerConfig();
  readConfiguredFile(line, config);
  config << line.overrides;
  // Runs on the merged result, so an out-of-range value in the file is no error when an option
  // replaces it. The defaults give each checked key a starting value.
  validate(config);
  return config;
}

std::vector<std::string> configurationWarnings(const coil::Properties& config) {
  std::vector<std::string> warnings;
  const double rate = numberSetting(config, "exec_cxt.periodic.rate");
  if (rate > kBusyRate) {
    warnings.push_back("exec_cxt.periodic.rate: " + config.getProperty("exec_cxt.periodic.rate") +
                       " Hz keeps a good part of a core busy even with nothing to do");
  }
  // The remaining checks are about naming and do not matter while it is off.
  if (!yesNoSetting(config, "naming.enable")) return warnings;
  if (numberSetting(config, "naming.update.interval") < kBriefNamingInterval) {
    warnings.push_back("naming.update.interval: calling the name servers every " +
                       config.getProperty("naming.update.interval") +
                       " s (to check them, or to re-bind) keeps them busy");
  }
  for (const std::string& format : splitTrimmed(config.getProperty("naming.formats"), ',')) {
    const std::vector<NameComponentText> path = splitNamePath(format);
    if (path.empty()) {
      warnings.push_back("naming.formats: '" + format + "' names nothing and is skipped");
    } else if (path.back().kind != "rtc") {
      warnings.push_back("naming.formats: '" + format +
                         "' does not end in '.rtc', so tools do not list it as a component");
    }
  }
  return warnings;
}

std::vector<std::string> nameServerAddresses(const coil::Properties& config) {
  std::vector<std::string> addresses;
  for (const std::string& entry : splitTrimmed(config.getProperty("corba.nameservers"), ',')) {
    const HostPort address = splitHostPort(entry, "corba.nameservers");
    // An entry without a port gets the default one: "a, b:2810" gives "a:2809" and "b:2810", while
    // ":2810" is refused for want of a host.
    if (address.host.empty()) {
      throw ConfigError("corba.nameservers: missing host in '" + entry + "'");
    }
    addresses.push_back(address.host + ":" +
                        (address.port.empty() ? kDefaultNameServerPort : address.port));
  }
  return addresses;
}

}  // namespace detail
}  // namespace RTC
