// The process-wide time limits of the data ports' calls to their peers.
//
// Keys of the manager's configuration, in seconds:
//   port.call_timeout        5   each handshake call on a peer port
//                                (notify_connect, notify_disconnect,
//                                get_connector_profiles, ...)
//   port.check_timeout       1   the check of a peer port while this port
//                                lists its connections (a peer that does
//                                not answer in time keeps its connection)
//   port.put_timeout        20   the wait for a receiver's answer to one
//                                sample; 1 ms per 16 KiB of the sample and the
//                                receiver's blocking-write timeout are added
//   port.connection_timeout 60   a connection whose receiver has left every
//                                put unanswered for this long, from the
//                                start of the first, is dropped; one stopped
//                                for less (a debugger, a suspended laptop)
//                                keeps it
// Until configure() runs (ports used without a manager) the defaults hold.
// Thread-safe.
#ifndef FRAMEWORK_PORTS_PORTSETTINGS_H
#define FRAMEWORK_PORTS_PORTSETTINGS_H

#include <coil/Properties.h>

#include <chrono>

namespace RTC {
namespace detail {

struct PortSettings {
  std::chrono::milliseconds callTimeout{5000};
  std::chrono::milliseconds checkTimeout{1000};
  std::chrono::milliseconds putTimeout{20000};
  std::chrono::milliseconds connectionTimeout{60000};

  /// The settings in force.
  static PortSettings current();
  /// Takes the keys above from the manager's configuration; a missing key
  /// keeps its default. REQUIRES: the values were validated (positive
  /// numbers).
  static void configure(const coil::Properties& config);
  /// Replaces the settings in force (tests).
  static void set(const PortSettings& settings);
};

}  // namespace detail
}  // namespace RTC

#endif
