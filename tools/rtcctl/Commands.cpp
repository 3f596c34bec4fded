/*
 * Carries out rtcctl's commands on components found through a ComponentTree: listing, showing
 * details, connecting and disconnecting ports, changing state and exiting. A command first parses
 * its paths, where a bad one throws UsageError, and then does its remote work inside guarded(),
 * which turns CORBA system exceptions into CommandError. Return codes other than RTC_OK become
 * CommandError too. Listings are written as they are gathered, so some output may come before an
 * error.
 */
#include "rtcctl/Commands.h"

#include <algorithm>
#include <functional>
#include <iomanip>
#include <sstream>

#include "rtcctl/CommandError.h"
#include "rtcctl/ComponentInfo.h"

namespace rtcctl {

namespace {

// Turns the parser's std::invalid_argument into UsageError, so that a malformed path counts as bad
// usage and not as a failed command.
NamePath parsePath(const std::string& text) {
  try {
    return parseNamePath(text);
  } catch (const std::invalid_argument& error) {
    throw UsageError(error.what());
  }
}

// For commands that work on a port. An empty portName means the text had no port part.
NamePath parsePortPath(const std::string& text) {
  NamePath path = parsePath(text);
  if (path.portName.empty()) throw UsageError("'" + text + "' names no port (write PATH:PORT)");
  return path;
}

// The counterpart for commands that take a whole component or directory. catCommand() accepts both
// forms and so calls parsePath() directly.
NamePath parseComponentPath(const std::string& text) {
  NamePath path = parsePath(text);
  if (!path.portName.empty()) throw UsageError("'" + text + "' names a port, not a component");
  return path;
}

// Runs `body`; a CORBA system exception becomes "<action> failed: <reason>".
void guarded(const std::string& action, const std::function<void()>& body) {
  // Other exceptions pass through unchanged, so a CommandError thrown in the body keeps its own
  // message and gains no second prefix.
  try {
    body();
  } catch (const CORBA::SystemException& error) {
    throw CommandError(action + " failed: " + describe(error));
  }
}

// The length test comes first because the unsigned subtraction would wrap around for a text
// shorter than the suffix.
bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Key/value rows with the values in one column; entries `hidden` skips are left out.
void printTable(std::ostream& out, const std::string& indent, const PropertyList& rows,
                const std::function<bool(const std::string&)>& hidden = nullptr) {
  // Only shown rows count, so a long hidden key does not push the values to the right. With the
  // keys "State" and "Running" the width is 7, and both values start 9 characters after the
  // indent.
  std::size_t width = 0;
  for (const auto& row : rows)
    if (!hidden || !hidden(row.first)) width = std::max(width, row.first.size());
  for (const auto& row : rows) {
    if (hidden && hidden(row.first)) continue;
    // An empty value leaves the bare key, without padding behind it.
    if (row.second.empty()) {
      out << indent << row.first << '\n';
      continue;
    }
    out << indent << std::left << std::setw(static_cast<int>(width)) << row.first << "  "
        << row.second << '\n';
  }
}

// Marks the kind in the name itself: a trailing slash for a context, a leading star for a zombie.
// Other kinds show the plain name.
std::string entryText(const TreeEntry& entry) {
  const std::string name = formatNameElement(entry.name);
  switch (entry.kind) {
    case EntryKind::Context:
      return name + "/";
    case EntryKind::Zombie:
      return "*" + name;
    default:
      return name;
  }
}

// Counts ports for one column; two ports of which one is connected read "2/1".
struct PortCount {
  int total = 0;
  int connected = 0;
  void add(bool isConnected) {
    ++total;
    if (isConnected) ++connected;
  }
  std::string text() const { return std::to_string(total) + "/" + std::to_string(connected); }
};

// "Inactive  2/1  1/1  1/0  0/0  " for a component; dashes for anything else.
std::string longColumns(const TreeEntry& entry) {
  std::ostringstream columns;
  columns << std::left;
  // Returns without any remote call. printEntry() depends on this when it prints a component that
  // has just failed to answer.
  if (entry.kind != EntryKind::Component) {
    columns << std::setw(10) << "-";
    for (int i = 0; i < 4; ++i) columns << std::setw(6) << "-";
    return columns.str();
  }
  RTC::RTObject_var component = RTC::RTObject::_narrow(entry.object);
  RTC::ComponentProfile_var profile = component->get_component_profile();
  PortCount all, in, out, service;
  for (const PortInfo& port : readPorts(component, profile->instance_name.in())) {
    const bool connected = port.profile->connector_profiles.length() > 0;
    // Each port counts under All, and under one more column if its type is one of the three below,
    // so All can exceed the sum of the others.
    all.add(connected);
    if (port.type == "DataInPort") in.add(connected);
    if (port.type == "DataOutPort") out.add(connected);
    if (port.type == "CorbaPort") service.add(connected);
  }
  columns << std::setw(10) << componentState(component);
  for (const PortCount* count : {&all, &in, &out, &service})
    columns << std::setw(6) << count->text();
  return columns.str();
}

// The long form's column headings, in the widths of longColumns().
void printHeading(std::ostream& out) {
  out << std::left << std::setw(10) << "State";
  for (const char* count : {"All", "In", "Out", "Svc"}) out << std::setw(6) << count;
  out << "Name\n";
}

void printEntry(const TreeEntry& entry, bool longFormat, std::ostream& out) {
  if (!longFormat) {
    out << entryText(entry) << '\n';
    return;
  }
  try {
    // longColumns() finishes its string before the first character is written, so an exception
    // from it leaves no half line behind.
    out << longColumns(entry) << entryText(entry) << '\n';
  } catch (const CORBA::SystemException&) {
    // It stopped answering after it was listed: show it as what it now is.
    TreeEntry zombie{entry.name, EntryKind::Zombie, CORBA::Object::_nil()};
    // A zombie gets dashes and is not asked anything, so this line cannot fail the way the first
    // attempt did.
    out << longColumns(zombie) << entryText(zombie) << '\n';
  }
}

void printPort(const PortInfo& port, std::ostream& out) {
  out << "  " << port.type << ": " << port.name << '\n';
  printTable(out, "    ", port.properties);
  const RTC::ConnectorProfileList& connectors = port.profile->connector_profiles;
  // Said outright, so that an unconnected port differs visibly from one whose connections follow.
  if (connectors.length() == 0) out << "    Connections: none\n";
  for (CORBA::ULong i = 0; i < connectors.length(); ++i) {
    const RTC::ConnectorProfile& connector = connectors[i];
    out << "    Connection " << connector.name.in() << " (id " << connector.connector_id.in()
        << ")\n";
    std::string peers;
    for (CORBA::ULong p = 0; p < connector.ports.length(); ++p)
      peers += (p ? ", " : "") + portDisplayName(connector.ports[p]);
    // The joined port names go in as the first row, so they share the value column with the
    // connector's own properties.
    PropertyList rows{{"Ports", peers}};
    for (auto& row : toPropertyList(connector.properties)) rows.push_back(std::move(row));
    // Matches the ending, so these keys are left out whatever prefix they carry.
    printTable(out, "      ", rows, [](const std::string& key) {
      return endsWith(key, "inport_ior") || endsWith(key, "inport_ref");
    });
  }
}

void printContext(const std::string& title, RTC::RTObject_ptr component,
                  RTC::ExecutionContext_ptr context, std::ostream& out) {
  // Indexed by RTC::ExecutionKind, so the order must follow that enumeration; a value beyond OTHER
  // is shown as "Unknown" instead of reading past the table.
  static const char* const kKinds[] = {"Periodic", "Event-driven", "Other"};
  const RTC::ExecutionKind kind = context->get_kind();
  // A stream prints a rate of 1000 as "1000", where std::to_string() would add six decimals.
  std::ostringstream rate;
  rate << context->get_rate();
  out << "  " << title << '\n';
  printTable(out, "    ",
             {{"State", stateIn(component, context)},
              {"Kind", kind <= RTC::OTHER ? kKinds[kind] : "Unknown"},
              {"Rate", rate.str()},
              {"Running", context->is_running() ? "yes" : "no"}});
}

// Compares object references, not names, so a port of the same name on another component does not
// match.
bool holdsPort(const RTC::ConnectorProfile& connector, RTC::PortService_ptr port) {
  for (CORBA::ULong i = 0; i < connector.ports.length(); ++i)
    if (connector.ports[i]->_is_equivalent(port)) return true;
  return false;
}

// "/": the configured name servers that answer; those that do not are one
// error line together, after the others have been listed.
void listNameServers(ComponentTree& tree, bool longFormat, std::ostream& out) {
  std::vector<std::string> servers;
  std::string failures;
  for (const std::string& server : configuredNameServers()) {
    NamePath path;
    try {
      path = parseNamePath("/" + server);
    } catch (const std::invalid_argument& error) {
      // A malformed entry stops the whole listing before anything is printed. It is a CommandError
      // because the fault lies in the environment variable, not in the command line.
      throw CommandError(std::string("RTCTREE_NAMESERVERS: ") + error.what());
    }
    try {
      // The result is dropped: resolving only shows whether the server answers. guarded() makes a
      // failure a CommandError, which the handler below collects, so one dead server does not keep
      // the rest from being tried.
      guarded("ls '/" + server + "'", [&] { tree.resolve(path); });
      servers.push_back(server);
    } catch (const CommandError& error) {
      // Two failures are joined as "first; second", and the list is thrown as a single error at
      // the end.
      failures += (failures.empty() ? "" : "; ") + std::string(error.what());
    }
  }
  // With no server to show, the heading is left out and only the error appears.
  if (longFormat && !servers.empty()) printHeading(out);
  for (const std::string& server : servers)
    printEntry(TreeEntry{NameElement{server, ""}, EntryKind::Context, CORBA::Object::_nil()},
               longFormat, out);
  if (!failures.empty()) throw CommandError(failures);
}

}  // namespace

void listCommand(ComponentTree& tree, const std::string& pathText, bool longFormat,
                 std::ostream& out) {
  const NamePath path = parseComponentPath(pathText);
  // The root lies above the name servers, so it is listed from the configuration and not resolved
  // in the tree.
  if (path.isRoot()) {
    listNameServers(tree, longFormat, out);
    return;
  }
  guarded("ls '" + pathText + "'", [&] {
    // Resolving first tells the two cases apart: a context is replaced by its contents, while
    // anything else is listed as a single entry.
    TreeEntry entry = tree.resolve(path);
    std::vector<TreeEntry> entries;
    if (entry.kind == EntryKind::Context) {
      entries = tree.list(path);
      // Sorts by the name as printed, without the slash or star, so the marks do not group entries
      // by kind. The comparison is by character code, which puts "Zed" before "arm".
      std::sort(entries.begin(), entries.end(), [](const TreeEntry& a, const TreeEntry& b) {
        return formatNameElement(a.name) < formatNameElement(b.name);
      });
    } else {
      entries.push_back(std::move(entry));
    }
    if (longFormat) printHeading(out);
    // printEntry() handles a component that stops answering, so one such entry does not end the
    // listing through guarded().
    for (const TreeEntry& child : entries) printEntry(child, longFormat, out);
  });
}

void catCommand(ComponentTree& tree, const std::string& pathText, std::ostream& out) {
  NamePath path = parsePath(pathText);
  // Moved out of the path, which then names the component alone; whether it is empty picks the
  // component view or the view of a single port.
  const std::string portName = path.portName;
  path.portName.clear();
  guarded("cat '" + pathText + "'", [&] {
    RTC::RTObject_var component = tree.component(path);
    RTC::ComponentProfile_var profile = component->get_component_profile();
    // Read once for both views: the port view searches this list, the component view prints it all
    // at the end.
    const std::vector<PortInfo> ports = readPorts(component, profile->instance_name.in());
    if (!portName.empty()) {
      auto port = std::find_if(ports.begin(), ports.end(),
                               [&](const PortInfo& p) { return p.name == portName; });
      if (port == ports.end()) throw CommandError("no port '" + pathText + "'");
      printPort(*port, out);
      return;
    }

    out << formatNameElement(path.elements.back()) << "  " << componentState(component) << '\n';
    // Stays empty for a component without a parent, and printTable() then shows the key "Parent"
    // alone.
    std::string parent;
    if (!CORBA::is_nil(profile->parent)) {
      RTC::ComponentProfile_var parentProfile = profile->parent->get_component_profile();
      parent = parentProfile->instance_name.in();
    }
    printTable(out, "  ",
               {{"Category", profile->category.in()},
                {"Description", profile->description.in()},
                {"Instance name", profile->instance_name.in()},
                {"Type name", profile->type_name.in()},
                {"Vendor", profile->vendor.in()},
                {"Version", profile->version.in()},
                {"Parent", parent}});
    // Owned and participating contexts are numbered separately, each from 0, so "Execution Context
    // 0" and "Participating Context 0" are entries of different lists.
    RTC::ExecutionContextList_var owned = component->get_owned_contexts();
    for (CORBA::ULong i = 0; i < owned->length(); ++i)
      printContext("Execution Context " + std::to_string(i), component, owned[i], out);
    RTC::ExecutionContextList_var participating = component->get_participating_contexts();
    for (CORBA::ULong i = 0; i < participating->length(); ++i)
      printContext("Participating Context " + std::to_string(i), component, participating[i], out);
    for (const PortInfo& port : ports) printPort(port, out);
  });
}

void connectCommand(ComponentTree& tree, const ConnectRequest& request) {
  // Both paths are parsed before the first remote call, so a typing error in the second is
  // reported without contacting any component.
  const NamePath from = parsePortPath(request.from);
  const NamePath to = parsePortPath(request.to);
  guarded("connect '" + request.from + "' to '" + request.to + "'", [&] {
    RTC::RTObject_var fromComponent = tree.component(from);
    RTC::RTObject_var toComponent = tree.component(to);
    const PortInfo fromPort = findPort(fromComponent, from.portName, request.from);
    const PortInfo toPort = findPort(toComponent, to.portName, request.to);
    if (!portTypesPair(fromPort.type, toPort.type))
      throw CommandError("cannot connect '" + request.from + "' (" + fromPort.type + ") to '" +
                         request.to + "' (" + toPort.type +
                         "): a DataOutPort pairs only with a DataInPort");
    // The first port's data type feeds the connector defaults, so a connection cannot be described
    // without it.
    const std::string* dataType = findProperty(fromPort.properties, "dataport.data_type");
    if (!dataType) throw CommandError("'" + request.from + "' declares no dataport.data_type");

    // The defaults go into a copy, as the request is const. The check below runs after them, so
    // defaulted values are tested against both ports as well as those the user gave.
    PropertyList properties = request.properties;
    addConnectorDefaults(properties, *dataType);
    // The ports are passed in the order from, to, so portIndex 0 blames the first path and any
    // other index the second.
    if (auto mismatch = findIncompatibility(properties, {fromPort.properties, toPort.properties}))
      throw CommandError("'" + (mismatch->portIndex == 0 ? request.from : request.to) +
                         "' does not accept " + mismatch->key + "=" + mismatch->value +
                         " (it takes '" + mismatch->accepted + "')");

    RTC::ConnectorProfile connector;
    // Without a given name the two port names are joined directly: "out" and "in" make "outin".
    // Assigning a const char* copies the text, so the temporary string may end with this
    // statement.
    connector.name = (request.name.empty() ? fromPort.name + toPort.name : request.name).c_str();
    connector.connector_id = request.id.c_str();
    // The sequence has to be given its length before its elements are assigned.
    connector.ports.length(2);
    // The sequence releases its references when it is destroyed, so it gets one of its own while
    // fromPort keeps the other.
    connector.ports[0] = RTC::PortService::_duplicate(fromPort.ref);
    connector.ports[1] = RTC::PortService::_duplicate(toPort.ref);
    connector.properties = toNVList(properties);
    // Called on the first port only, since the profile carries both references.
    const RTC::ReturnCode_t result = fromPort.ref->connect(connector);
    if (result != RTC::RTC_OK)
      throw CommandError("connect '" + request.from + "' to '" + request.to +
                         "' failed: " + returnCodeName(result));
  });
}

void disconnectCommand(ComponentTree& tree, const std::string& fromText, const std::string& toText,
                       const std::string& id) {
  const NamePath from = parsePortPath(fromText);
  const std::string action = "disconnect '" + fromText + "'";
  guarded(action, [&] {
    RTC::RTObject_var fromComponent = tree.component(from);
    const PortInfo fromPort = findPort(fromComponent, from.portName, fromText);
    // Stays nil when no second port is given, which switches off the port filter below.
    RTC::PortService_var toPort;
    if (!toText.empty()) {
      const NamePath to = parsePortPath(toText);
      RTC::RTObject_var toComponent = tree.component(to);
      toPort = findPort(toComponent, to.portName, toText).ref;
    }

    RTC::ConnectorProfileList_var connectors = fromPort.ref->get_connector_profiles();
    // The two filters combine: an id and a second port must both match, either one works alone,
    // and with neither every connection of the first port is selected.
    std::vector<std::string> selected;
    for (CORBA::ULong i = 0; i < connectors->length(); ++i) {
      const RTC::ConnectorProfile& connector = connectors[i];
      if (!id.empty() && id != connector.connector_id.in()) continue;
      if (!CORBA::is_nil(toPort) && !holdsPort(connector, toPort)) continue;
      selected.push_back(connector.connector_id.in());
    }
    // An empty selection is an error only if the user asked for something specific. Disconnecting
    // a port that has no connections, without an id or second port, succeeds and does nothing.
    if (selected.empty() && !toText.empty())
      throw CommandError("no connection between '" + fromText + "' and '" + toText + "'" +
                         (id.empty() ? "" : " with id '" + id + "'"));
    if (selected.empty() && !id.empty())
      throw CommandError("no connection '" + id + "' on '" + fromText + "'");

    // Stops at the first refusal; connections already removed stay removed.
    for (const std::string& connectorId : selected) {
      const RTC::ReturnCode_t result = fromPort.ref->disconnect(connectorId.c_str());
      if (result != RTC::RTC_OK)
        throw CommandError(action + " (connection '" + connectorId +
                           "') failed: " + returnCodeName(result));
    }
  });
}

void transitionCommand(ComponentTree& tree, const std::string& pathText, Transition transition) {
  const NamePath path = parseComponentPath(pathText);
  const std::string action =
      (transition == Transition::Activate ? "activate '" : "deactivate '") + pathText + "'";
  guarded(action, [&] {
    RTC::RTObject_var component = tree.component(path);
    // Only the first owned context is used; the component's state in further contexts is not
    // changed.
    RTC::ExecutionContextList_var contexts = component->get_owned_contexts();
    if (contexts->length() == 0 || CORBA::is_nil(contexts[0]))
      throw CommandError("component '" + pathText + "' owns no execution context");
    // Borrowed from the list, which holds the reference, so `contexts` must outlive it.
    RTC::ExecutionContext_ptr context = contexts[0];
    const RTC::ReturnCode_t result = transition == Transition::Activate
                                         ? context->activate_component(component)
                                         : context->deactivate_component(component);
    if (result == RTC::RTC_OK) return;
    // Asked only after a failure, for the message. If this call fails too, guarded() reports its
    // exception instead of the return code.
    const std::string state = stateIn(component, context);
    // RTC_ERROR with the state unchanged: the context's thread did not get
    // to the transition before the context's timeout.
    const bool activating = transition == Transition::Activate;
    if (result == RTC::RTC_ERROR && state == (activating ? "Inactive" : "Active"))
      throw CommandError(action + " failed: RTC_ERROR: it is still " + state +
                         (activating ? ": the execution context did not run the activation "
                                       "within its transition timeout, as a callback on its "
                                       "thread (onActivated or an onExecute) has not returned"
                                     : ": its onExecute (or onDeactivated) has not returned "
                                       "within the execution context's transition timeout"));
    // Takes the remaining failures, for example RTC_ERROR from a component that has gone to its
    // error state, or a different return code altogether.
    throw CommandError(action + " failed: " + returnCodeName(result) + " (it is " + state + ")");
  });
}

void exitCommand(ComponentTree& tree, const std::string& pathText) {
  const NamePath path = parseComponentPath(pathText);
  const std::string action = "exit '" + pathText + "'";
  guarded(action, [&] {
    RTC::RTObject_var component = tree.component(path);
    // Only RTC_OK counts as success; another code is named in the message, and a system exception
    // during the call is reported by guarded().
    const RTC::ReturnCode_t result = component->exit();
    if (result != RTC::RTC_OK) throw CommandError(action + " failed: " + returnCodeName(result));
  });
}

}  // namespace rtcctl
