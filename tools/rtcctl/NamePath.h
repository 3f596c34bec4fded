// A path to a name-server entry, as users of the RT component tools write it:
// "/HOST[:PORT]/CONTEXT.../NAME.rtc[:PORT_NAME]".
//
// The first element names the name server (port 2809 when none is given);
// each further element is one naming component, split into id and kind at
// its last '.'; a ":PORT_NAME" after the last element names a port of the
// component. Plain values, no CORBA types, so parsing is testable alone.
#ifndef RTCCTL_NAMEPATH_H
#define RTCCTL_NAMEPATH_H

#include <string>
#include <vector>

namespace rtcctl {

/// One naming component: "Quelvox0.rtc" is {"Quelvox0", "rtc"}.
struct NameElement {
  std::string id;
  std::string kind;
  bool operator==(const NameElement& other) const { return id == other.id && kind == other.kind; }
};

/// Splits at the last '.'; no '.' gives an empty kind.
NameElement splitNameElement(const std::string& text);
/// "id.kind", or "id" when the kind is empty.
std::string formatNameElement(const NameElement& element);

struct NamePath {
  static const int kDefaultPort = 2809;

  /// Empty for "/", the list of name servers.
  std::string host;
  int port = kDefaultPort;
  /// Naming components below the server's root context.
  std::vector<NameElement> elements;
  /// The port after the last ':' of a component path, or "".
  std::string portName;

  bool isRoot() const { return host.empty(); }
  /// "HOST:PORT", as corbaloc takes it.
  std::string server() const;
  /// The path without the port name: "/HOST:PORT/ctx.host_cxt/X0.rtc".
  std::string componentText() const;
  /// componentText() with ":PORT_NAME" when there is one.
  std::string text() const;
};

/// Parses `text`; throws std::invalid_argument with a message that names the
/// fault (not absolute, empty element, bad server port, port name on a
/// server or empty port name).
NamePath parseNamePath(const std::string& text);

}  // namespace rtcctl

#endif
