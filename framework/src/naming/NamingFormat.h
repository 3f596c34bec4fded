// The names under which a component is bound in the name servers.
//
// Pure functions of their arguments (and, for %h and %p, of the host and the
// process); no CORBA. Thread-safe.
#ifndef FRAMEWORK_NAMING_NAMINGFORMAT_H
#define FRAMEWORK_NAMING_NAMINGFORMAT_H

#include <coil/Properties.h>

#include <string>
#include <vector>

namespace RTC {
namespace detail {

/// Expands the comma-separated `formats` (naming.formats) for one component
/// into name paths such as "myhost.host_cxt/Quelvox0.rtc". Tokens:
/// %n instance_name, %t and %m type_name, %v version, %V vendor,
/// %c category, %i implementation_id (all from `component`), %h host name,
/// %M `managerName`, %p process id, %% a percent sign. Any other "%x" is kept
/// as it stands. Entries are trimmed; empty ones are dropped.
std::vector<std::string> expandNamingFormats(const std::string& formats,
                                             const coil::Properties& component,
                                             const std::string& managerName = "manager");

/// One component of a name path: "Quelvox0.rtc" is {"Quelvox0", "rtc"}.
struct NameComponentText {
  std::string id;
  std::string kind;
};

/// Splits "a.host_cxt/b.rtc" at '/' and each part at its last '.' into id
/// and kind (no '.': kind empty). Empty parts (from "//" or a leading or
/// trailing '/') are dropped.
std::vector<NameComponentText> splitNamePath(const std::string& path);

}  // namespace detail
}  // namespace RTC

#endif
