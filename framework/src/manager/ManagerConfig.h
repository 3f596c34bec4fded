// The manager's start-up configuration: built-in defaults, the configuration
// file and the command line, and the typed views other parts need of it.
//
// Command line (options "af:hio:p:d"; flags may be grouped, "-fFILE" works too):
//   -f FILE        configuration file; a missing FILE is an error unless -i
//   -i             no configuration file is required
//   -o "key:value" sets one key (repeatable; split at the first ':', both
//                  sides trimmed, so "corba.nameservers:host:2809" works)
//   -p PORT        listen on PORT on every interface (corba.endpoints ":PORT")
//   -a             no manager servant (manager.corba_servant NO)
//   -d             run as master manager (manager.is_master YES)
//   -h, --help     the usage text is wanted (see CommandLineUsage.h)
// Any other argument is a usage error; nothing is handed to the ORB.
//
// Configuration file: -f FILE, else the first that opens of
// $RTC_MANAGER_CONFIG, ./rtc.conf, /etc/rtc.conf, /etc/rtc/rtc.conf,
// /usr/local/etc/rtc.conf, /usr/local/etc/rtc/rtc.conf. One "key: value" per
// line (a first '=' instead of ':' is accepted too), key and value trimmed;
// lines starting with '#' and blank lines are ignored; a line ending in '\'
// continues on the next line. Precedence: defaults < file < command line.
//
// Keys and their defaults:
//   corba.nameservers              "localhost"  comma list of host[:port]; port
//                                               2809 when none is given; at
//                                               least one with naming enabled
//   corba.endpoints                ""           comma list of host:port the ORB
//                                               listens on; empty host = every
//                                               interface, empty list = ORB's
//                                               choice
//   corba.endpoint                 ""           one more such endpoint
//   corba.args                     ""           extra ORB options, split on
//                                               blanks; they come after our
//                                               defaults -ORBgiopMaxMsgSize
//                                               268435456 and
//                                               -ORBnativeCharCodeSet UTF-8,
//                                               so they can override both
//   naming.enable                  "YES"        bind components in the name
//                                               servers
//   naming.formats                 "%h.host_cxt/%n.rtc"
//                                               comma list of name paths;
//                                               tokens %n %t %m %v %V %c %i %h
//                                               %M %p %%; with naming enabled,
//                                               at least one that names a path
//   naming.update.interval         "10.0"       seconds between checks of the
//                                               name servers, so a restarted
//                                               one gets the names back; 0.01
//                                               or more
//   naming.update.rebind           "NO"         YES: re-bind in every name
//                                               server each interval, also
//                                               names removed from outside
//   naming.call_timeout            "3.0"        seconds a call on a name server
//                                               waits for its answer
//   exec_cxt.periodic.rate         "1000.0"     execution rate in Hz, 100000 at
//                                               most
//   exec_cxt.sync_transition       "YES"        activation from outside waits
//                                               for the state change
//   exec_cxt.transition_timeout    "0.5"        seconds that wait lasts at most
//   exec_cxt.callback_timeout      "10.0"       seconds a callback of a context
//                                               member in another process may
//                                               take; one that does not answer
//                                               is removed from the context
//   exec_cxt.attach_timeout        "2.0"        seconds for attach_context and
//                                               detach_context on a member
//   exec_cxt.leave_timeout         "2.0"        seconds for each call of an
//                                               ending component on a context
//                                               it is attached to
//   manager.components.preconnect  ""           connections made at start-up:
//                                               "Comp0.port0?port=Comp1.port1
//                                               [&dataflow_type=push
//                                               &interface_type=corba_cdr]", ...
//   manager.components.preactivation ""         components activated at
//                                               start-up: "Comp0,
//                                               rtcname://HOST:PORT/PATH/Comp1"
//   manager.shutdown_on_nortcs     "YES"        shut down when the last
//                                               component has ended
//   manager.name                   "manager"    the manager's name (%M)
//   manager.corba_servant          "YES"        serve the manager over CORBA
//   manager.is_master              "NO"         master manager
//   logger.enable                  "YES"        write the framework's log
//   logger.file_name               "./rtc%p.log" log file (%p = process id), or
//                                               "stdout" or "stderr"
//   logger.log_level               "INFO"       SILENT FATAL ERROR WARN INFO
//                                               DEBUG TRACE VERBOSE PARANOID
//   port.call_timeout              "5.0"        seconds a data port waits for a
//                                               peer port's answer
//   port.check_timeout             "1.0"        seconds a port listing its
//                                               connections waits for each
//                                               peer port that it checks
//   port.put_timeout               "20.0"       seconds an OutPort waits for
//                                               a receiver to take one sample
//   port.connection_timeout        "60.0"       seconds a receiver may leave
//                                               puts unanswered before its
//                                               connection is dropped
#ifndef FRAMEWORK_MANAGER_MANAGERCONFIG_H
#define FRAMEWORK_MANAGER_MANAGERCONFIG_H

#include <coil/Properties.h>

#include <string>
#include <vector>

#include "util/Settings.h"

namespace RTC {
namespace detail {

/// A command line that is not one of the forms above: an unknown option, a
/// missing or malformed option argument, an argument that is no option.
class UsageError : public ConfigError {
 public:
  using ConfigError::ConfigError;
};

/// The built-in defaults of every key listed above, as defaults (not values).
coil::Properties defaultManagerConfig();

/// Reads the "key: value" lines of the file at `path` into `into` as values.
/// Returns false when the file cannot be opened (errno tells why).
/// Throws ConfigError naming the file and line for a line with no separator or
/// an empty key.
bool readConfigFile(const std::string& path, coil::Properties& into);

/// True when the command line asks for the usage text (-h or --help).
/// Throws UsageError for a bad command line before the request.
bool helpRequested(int argc, char** argv);

/// The whole start-up configuration from the command line, the configuration
/// file and the defaults. `argv` is left unchanged.
/// Throws UsageError for a bad command line, ConfigError for a
/// missing -f file (unless -i), a malformed file line or an invalid value of
/// a key this module checks (ports, numbers and their bounds, YES/NO, log
/// level; with naming enabled, at least one name server and one name).
coil::Properties loadManagerConfig(int argc, char** argv);

/// One line for each setting of a loaded `config` that works but is likely a
/// mistake: an execution rate that keeps a core busy, name-server calls more often
/// than once a second, a naming.formats entry that names nothing or no
/// ".rtc" component. The manager logs them once as warnings.
std::vector<std::string> configurationWarnings(const coil::Properties& config);

/// corba.nameservers as {"host:port", ...}, port 2809 where none is given,
/// empty entries dropped. Throws ConfigError on a malformed entry.
std::vector<std::string> nameServerAddresses(const coil::Properties& config);

}  // namespace detail
}  // namespace RTC

#endif
