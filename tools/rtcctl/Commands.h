// The rtcctl commands. Each one walks the tree, makes its remote calls and
// writes its result to `out`; every failure is a CommandError whose message
// names the path involved. Paths are in the form NamePath parses; one that
// is not, or a port path where a component is meant (or the reverse), is a
// UsageError.
#ifndef RTCCTL_COMMANDS_H
#define RTCCTL_COMMANDS_H

#include <ostream>
#include <string>

#include "rtcctl/ComponentTree.h"
#include "rtcctl/ConnectorProperties.h"

namespace rtcctl {

/// One line per entry below `path` (or for `path` itself when it is a
/// component): "ctx.host_cxt/", "X0.rtc", "*X0.rtc" for a zombie. The long
/// form starts with a heading line and puts the state and "total/connected"
/// port counts (all, in, out, service) in front of each component. "/" lists
/// the configured name servers that answer and fails naming those that do
/// not.
void listCommand(ComponentTree& tree, const std::string& path, bool longFormat, std::ostream& out);

/// The component's profile strings, state, execution contexts (kind, rate,
/// state) and ports (type, data type, properties, connections).
void catCommand(ComponentTree& tree, const std::string& path, std::ostream& out);

struct ConnectRequest {
  std::string from;  // "PATH:PORT": connect() is called on this port
  std::string to;
  PropertyList properties;  // from -p, before the defaults are added
  std::string name;         // "" gives "<from port><to port>"
  std::string id;           // "" lets the port choose one
};

/// Connects two data ports after checking that their types pair and that
/// both accept the connector properties.
void connectCommand(ComponentTree& tree, const ConnectRequest& request);

/// Removes the connections of `from` (those that also hold `to` when it is
/// given; only `id` when it is given).
void disconnectCommand(ComponentTree& tree, const std::string& from, const std::string& to,
                       const std::string& id);

enum class Transition { Activate, Deactivate };
/// Activates or deactivates the component in its first owned context.
void transitionCommand(ComponentTree& tree, const std::string& path, Transition transition);

/// Asks the component to finalize itself (RTObject::exit).
void exitCommand(ComponentTree& tree, const std::string& path);

}  // namespace rtcctl

#endif
