/*
 * Turns the preconnect and preactivation settings into CORBA calls on ports and components.
 * forEachEntry splits a setting at commas and passes each entry to connectEntry or activateEntry,
 * which parse it, look up the components it names and make the call. An address without the
 * rtcname scheme is looked up among this manager's own components; an rtcname URL is resolved step
 * by step in a name server. The helpers report failure by throwing, and forEachEntry turns the
 * exception into a skipped entry, so one bad entry does not stop those after it.
 */
#include "manager/Preconnect.h"

#include <rtm/Manager.h>
#include <rtm/RTObject.h>
#include <rtm/SystemLogger.h>

#include <cstring>
#include <iostream>
#include <stdexcept>

#include "manager/ManagerConfig.h"
#include "naming/NamingFormat.h"
#include "orb/NVListConversion.h"
#include "orb/OrbRuntime.h"
#include "ports/PeerCalls.h"
#include "util/TextList.h"

namespace RTC {
namespace detail {

namespace {

const char* const kPreconnectKey = "manager.components.preconnect";
const char* const kPreactivationKey = "manager.components.preactivation";
const char* const kRtcNameScheme = "rtcname://";
// Bindings asked for at a time, by the first list() as well as by next_n(), so a large context
// arrives in several replies.
const CORBA::ULong kListChunk = 100;

// Connector properties a preconnect entry does not have to spell out.
const char* const kConnectorDefaults[][2] = {
    {"dataport.dataflow_type", "push"},
    {"dataport.interface_type", "corba_cdr"},
    {"dataport.subscription_type", "new"},
};

// Built on first use. Callers bind the result to a local named rtclog because the RTC_ macros log
// through that name.
Logger& preconnectLog() {
  static Logger logger("Preconnect");
  return logger;
}

// Writes to standard error as well as to the log, so the message does not depend on the logger
// settings.
void skipEntry(const char* key, const std::string& entry, const std::string& reason) {
  Logger& rtclog = preconnectLog();
  RTC_WARN(("%s: skipped '%s': %s", key, entry.c_str(), reason.c_str()));
  std::cerr << key << ": skipped '" << entry << "': " << reason << std::endl;
}

// The minor code text is null when the ORB has none for the code; the result is then the exception
// name alone.
std::string describe(const CORBA::SystemException& error) {
  std::string text = error._name();
  if (const char* minor = error.NP_minorString()) text += std::string(" (") + minor + ")";
  return text;
}

// The contexts bound directly in `context`.
std::vector<CosNaming::NamingContext_var> childContexts(CosNaming::NamingContext_ptr context) {
  std::vector<CosNaming::NamingContext_var> children;
  // Shared by the first batch and the iterator's batches. Each context costs a further resolve(),
  // since a binding list carries only names and types.
  auto add = [&](const CosNaming::BindingList& bindings) {
    for (CORBA::ULong i = 0; i < bindings.length(); ++i) {
      // Plain objects cannot have anything below them, so they are passed over without a remote
      // call.
      if (bindings[i].binding_type != CosNaming::ncontext) continue;
      CORBA::Object_var object = context->resolve(bindings[i].binding_name);
      CosNaming::NamingContext_var child =
          CosNaming::NamingContext::_narrow(withCallTimeout(object.in()));
      if (!CORBA::is_nil(child)) children.push_back(withCallTimeout(child._retn()));
    }
  };
  CosNaming::BindingList_var bindings;
  CosNaming::BindingIterator_var iterator;
  context->list(kListChunk, bindings.out(), iterator.out());
  add(bindings.in());
  // The iterator is nil when the first batch held everything.
  if (!CORBA::is_nil(iterator)) {
    withCallTimeout(iterator.in());
    while (iterator->next_n(kListChunk, bindings.out())) add(bindings.in());
    // The iterator is an object inside the name server; destroy() frees it there.
    iterator->destroy();
  }
  return children;
}

// The kind must be empty, so "*.rtc" or "*.host_cxt" is an ordinary name. As parseRtcName gives
// the last element the kind "rtc", a final "*" is looked up literally.
bool isWildcard(const CosNaming::NameComponent& element) {
  return std::strcmp(element.id, "*") == 0 && element.kind[0] == '\0';
}

// The object bound under path[index...] below `context`, trying every
// context where the path has "*"; nil when there is none.
CORBA::Object_ptr searchName(CosNaming::NamingContext_ptr context, const CosNaming::Name& path,
                             CORBA::ULong index) {
  // The path must not be empty; parseRtcName ensures that by refusing a URL without a path.
  const bool last = index + 1 == path.length();
  if (isWildcard(path[index]) && !last) {
    // Depth first, in the order the server lists the contexts; the first match ends the search,
    // even if another context holds the same name.
    for (auto& child : childContexts(context)) {
      CORBA::Object_var found = searchName(child, path, index + 1);
      if (!CORBA::is_nil(found)) return found._retn();
    }
    return CORBA::Object::_nil();
  }
  // One element is resolved per call rather than the whole path, because a "*" may follow at any
  // level and each context on the way needs its own call timeout.
  CosNaming::Name one;
  one.length(1);
  one[0] = path[index];
  CORBA::Object_var object;
  try {
    object = context->resolve(one);
  } catch (const CosNaming::NamingContext::NotFound&) {
    // Only NotFound means "not here", which lets a wildcard search go on to the next context.
    // Other errors, such as a timeout, leave the whole search and cause the entry to be skipped.
    return CORBA::Object::_nil();
  }
  if (last) return object._retn();
  CosNaming::NamingContext_var child =
      CosNaming::NamingContext::_narrow(withCallTimeout(object.in()));
  // An object that is no context sits in the middle of the path, so nothing can be found below it.
  if (CORBA::is_nil(child)) return CORBA::Object::_nil();
  return searchName(withCallTimeout(child.in()), path, index + 1);
}

RTObject_ptr findRemoteComponent(const std::string& url) {
  const RtcName name = parseRtcName(url);
  const std::string location = "corbaloc::" + name.server + "/NameService";
  CORBA::Object_var object = OrbRuntime::instance().orb()->string_to_object(location.c_str());
  CosNaming::NamingContext_var root;
  try {
    // _narrow may have to ask the server for its type, so a server that is down can show up here;
    // the error is rethrown with the server's address in it.
    root = CosNaming::NamingContext::_narrow(withCallTimeout(object.in()));
  } catch (const CORBA::SystemException& error) {
    throw std::runtime_error("no name server at '" + name.server + "': " + describe(error));
  }
  if (CORBA::is_nil(root)) throw std::runtime_error("'" + name.server + "' is no name server");
  CORBA::Object_var found = searchName(withCallTimeout(root.in()), name.path, 0);
  if (CORBA::is_nil(found)) throw std::runtime_error("no component '" + url + "'");
  RTObject_var component = RTObject::_narrow(withCallTimeout(found.in()));
  // The name exists but what is bound there is no RTObject; this is reported like a missing
  // component.
  if (CORBA::is_nil(component)) throw std::runtime_error("no component '" + url + "'");
  return withCallTimeout(component._retn());
}

// The caller owns the result and releases it through an RTObject_var, which is why the local
// component's reference is duplicated. A local name must equal the instance name exactly.
RTObject_ptr findComponent(Manager& manager, const std::string& address) {
  if (isRtcName(address)) return findRemoteComponent(address);
  for (RTObject_impl* component : manager.getComponents())
    if (address == component->getInstanceName())
      return RTObject::_duplicate(component->getObjRef());
  throw std::runtime_error("no component '" + address + "'");
}

// The port and its profile name ("Comp0.port0").
PortService_ptr findPort(Manager& manager, const PortAddress& address, std::string& profileName) {
  RTObject_var component = findComponent(manager, address.component);
  ComponentProfile_var profile = component->get_component_profile();
  // The instance name comes from the profile because address.component may be a whole URL. A port
  // matches whether its profile calls it "Comp0.port0" or just "port0".
  const std::string fullName = std::string(profile->instance_name.in()) + "." + address.port;
  PortServiceList_var ports = component->get_ports();
  for (CORBA::ULong i = 0; i < ports->length(); ++i) {
    PortProfile_var portProfile = withCallTimeout(ports[i].in())->get_port_profile();
    if (fullName == portProfile->name.in() || address.port == portProfile->name.in()) {
      profileName = portProfile->name.in();
      // The list releases its references on return, so the caller needs one of its own.
      return PortService::_duplicate(ports[i]);
    }
  }
  throw std::runtime_error("no port '" + address.port + "' on '" + address.component + "'");
}

// The names stand in the order of the enum values, RTC_OK first; the comparison keeps a larger
// value from indexing past the table.
const char* returnCodeName(ReturnCode_t code) {
  static const char* const kNames[] = {"RTC_OK",      "RTC_ERROR",        "BAD_PARAMETER",
                                       "UNSUPPORTED", "OUT_OF_RESOURCES", "PRECONDITION_NOT_MET"};
  return code <= PRECONDITION_NOT_MET ? kNames[code] : "an unknown return code";
}

void connectEntry(Manager& manager, const std::string& text) {
  PreconnectEntry entry = parsePreconnectEntry(text);
  ConnectorProfile connector;
  std::string name;
  // Slot 0 is the port before the '?', the others follow in the order of the "port=" items. With
  // ports "Comp0.out" and "Comp1.in" the connector is named "Comp0.out_Comp1.in". All ports are
  // looked up first, so a missing one means that connect() is not called at all.
  connector.ports.length(static_cast<CORBA::ULong>(entry.to.size() + 1));
  connector.ports[0] = findPort(manager, entry.from, name);
  for (CORBA::ULong i = 0; i < entry.to.size(); ++i) {
    std::string peer;
    connector.ports[i + 1] = findPort(manager, entry.to[i], peer);
    name += "_" + peer;
  }
  // Only absent keys are filled in. The parser has already added the "dataport." prefix, so a
  // plain "dataflow_type=pull" is found here and kept.
  for (const auto& fallback : kConnectorDefaults)
    if (!entry.properties.hasKey(fallback[0]))
      entry.properties.setProperty(fallback[0], fallback[1]);
  connector.name = name.c_str();
  connector.connector_id = "";
  connector.properties = toNVList(entry.properties);

  // The time limit depends on the number of ports, since one connect() involves them all. The
  // profile is an inout argument, so the id logged below is the one it holds after the call.
  const ReturnCode_t result =
      withCallTimeout(connector.ports[0].in(), handshakeCalls(connector.ports.length(), 0))
          ->connect(connector);
  if (result != RTC_OK) throw std::runtime_error(std::string("connect: ") + returnCodeName(result));
  Logger& rtclog = preconnectLog();
  RTC_INFO(("connected %s (id %s)", name.c_str(), connector.connector_id.in()));
}

void activateEntry(Manager& manager, const std::string& address) {
  RTObject_var component = findComponent(manager, address);
  ExecutionContextList_var contexts = component->get_owned_contexts();
  // Only the first owned context is used; contexts of others that the component is attached to are
  // not considered.
  if (contexts->length() == 0 || CORBA::is_nil(contexts[0]))
    throw std::runtime_error("it owns no execution context");
  const ReturnCode_t result = contexts[0]->activate_component(component);
  if (result != RTC_OK)
    throw std::runtime_error(std::string("activate_component: ") + returnCodeName(result));
  Logger& rtclog = preconnectLog();
  RTC_INFO(("activated %s", address.c_str()));
}

// Runs `apply` for each comma-separated entry of `key`, skipping (with a
// warning) every one that fails.
template <class Apply>
void forEachEntry(Manager& manager, const char* key, Apply apply) {
  for (const std::string& entry : splitTrimmed(manager.getConfig().getProperty(key), ',')) {
    try {
      apply(manager, entry);
    } catch (const CORBA::SystemException& error) {
      skipEntry(key, entry, describe(error));
    } catch (const CORBA::Exception& error) {
      skipEntry(key, entry, error._name());
    } catch (const std::exception& error) {
      skipEntry(key, entry, error.what());
    }
  }
}

}  // namespace

// A string shorter than the scheme simply compares unequal; upper case does not match.
bool isRtcName(const std::string& component) {
  return component.compare(0, std::strlen(kRtcNameScheme), kRtcNameScheme) == 0;
}

// Call only when isRtcName() holds: the first ten characters are cut off unchecked.
RtcName parseRtcName(const std::string& url) {
  const std::string rest = url.substr(std::strlen(kRtcNameScheme));
  const auto slash = rest.find('/');
  if (slash == 0 || rest.empty()) throw ConfigError("no name server in '" + url + "'");
  std::vector<NameComponentText> parts = slash == std::string::npos
                                             ? std::vector<NameComponentText>{}
                                             : splitNamePath(rest.substr(slash + 1));
  if (parts.empty()) throw ConfigError("no component path in '" + url + "'");
  if (parts.back().kind != "rtc") {
    // "Comp1" and "Comp1.x" name "Comp1.rtc" and "Comp1.x.rtc".
    if (!parts.back().kind.empty()) parts.back().id += "." + parts.back().kind;
    parts.back().kind = "rtc";
  }

  // The host goes through the corba.nameservers parser so that both follow the same rules: "hostA"
  // becomes "hostA:2809", and a malformed port throws ConfigError.
  coil::Properties server;
  server.setProperty("corba.nameservers", rest.substr(0, slash));
  const std::vector<std::string> servers = nameServerAddresses(server);
  // That parser accepts a list, while a URL must name exactly one server.
  if (servers.size() != 1) throw ConfigError("bad name server in '" + url + "'");

  RtcName name;
  name.server = servers.front();
  name.path.length(static_cast<CORBA::ULong>(parts.size()));
  for (CORBA::ULong i = 0; i < name.path.length(); ++i) {
    name.path[i].id = parts[i].id.c_str();
    name.path[i].kind = parts[i].kind.c_str();
  }
  return name;
}

PortAddress parsePortAddress(const std::string& text) {
  const auto lastSlash = text.rfind('/');
  const auto dot = text.find('.', lastSlash == std::string::npos ? 0 : lastSlash + 1);
  // Refuses text without a dot, ".out", "Comp0." and "ctx/.out", where one side would be empty.
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size() || text[dot - 1] == '/')
    throw ConfigError("'" + text + "' is not COMPONENT.PORT");
  return PortAddress{text.substr(0, dot), text.substr(dot + 1)};
}

PreconnectEntry parsePreconnectEntry(const std::string& text) {
  const auto question = text.find('?');
  PreconnectEntry entry;
  // Without a '?' the whole text is the first port, and the check for targets at the end then
  // refuses the entry.
  entry.from = parsePortAddress(trimBlanks(text.substr(0, question)));
  if (question != std::string::npos) {
    for (const std::string& item : splitTrimmed(text.substr(question + 1), '&')) {
      // Splits at the first '=', so a value may itself contain one.
      const auto equals = item.find('=');
      if (equals == std::string::npos) throw ConfigError("'" + item + "' is not KEY=VALUE");
      const std::string key = trimBlanks(item.substr(0, equals));
      const std::string value = trimBlanks(item.substr(equals + 1));
      if (key.empty()) throw ConfigError("'" + item + "' has an empty key");
      // "port" may be repeated and adds a target each time. In
      // "Comp0.out?port=Comp1.in&dataflow_type=pull" the second item becomes the property
      // "dataport.dataflow_type" with value "pull".
      if (key == "port") {
        entry.to.push_back(parsePortAddress(value));
      } else {
        const bool prefixed = key.compare(0, 9, "dataport.") == 0;
        entry.properties.setProperty(prefixed ? key : "dataport." + key, value);
      }
    }
  }
  if (entry.to.empty()) throw ConfigError("no port=COMPONENT.PORT to connect to");
  return entry;
}

void preconnectComponents(Manager& manager) { forEachEntry(manager, kPreconnectKey, connectEntry); }

void preactivateComponents(Manager& manager) {
  forEachEntry(manager, kPreactivationKey, activateEntry);
}

}  // namespace detail
}  // namespace RTC
