/*
 * Walks CORBA naming contexts and sorts what is bound there into contexts, live components,
 * zombies and the rest. rootContext() reaches the server, resolve() looks a path up from there,
 * and classify() decides what the object is. list() and component() both start from resolve() and
 * turn unsuitable entries into a CommandError. Nothing is cached, so each call asks the servers
 * again.
 */
#include "rtcctl/ComponentTree.h"

#include <cstdlib>

#include "rtcctl/CommandError.h"

namespace rtcctl {

namespace {

const char* const kComponentKind = "rtc";
// Upper limit of bindings per reply, for the first list() call and for each next_n() after it.
const CORBA::ULong kListChunk = 100;

CosNaming::Name toName(const std::vector<NameElement>& elements) {
  CosNaming::Name name;
  name.length(static_cast<CORBA::ULong>(elements.size()));
  for (CORBA::ULong i = 0; i < name.length(); ++i) {
    name[i].id = elements[i].id.c_str();
    name[i].kind = elements[i].kind.c_str();
  }
  return name;
}

// Judges by the kind of the last element alone, without a remote call; a path with no elements
// names no component.
bool namesComponent(const NamePath& path) {
  return !path.elements.empty() && path.elements.back().kind == kComponentKind;
}

CommandError serverFailed(const NamePath& path, const CORBA::SystemException& error) {
  return CommandError("name server '" + path.server() + "' failed: " + describe(error));
}

// "`what` 'PATH'"; where a name without the kind "rtc" is missing and the
// same name with it is bound in `root`, it adds so.
CommandError missing(const std::string& what, const NamePath& path,
                     CosNaming::NamingContext_ptr root) {
  // `root` may be nil only when the path has no elements, because the check below then skips the
  // lookup.
  std::string text = what + " '" + path.componentText() + "'";
  if (!namesComponent(path) && !path.elements.empty()) {
    NamePath component = path;
    // The formatted text of the last element, not its id alone, becomes the new id. Only the copy
    // changes; the message has already quoted the path as given.
    component.elements.back() =
        NameElement{formatNameElement(path.elements.back()), kComponentKind};
    try {
      CORBA::Object_var bound = root->resolve(toName(component.elements));
      text += "; component names end in .rtc: '" + component.componentText() + "'";
    } catch (const CORBA::Exception&) {
      // Not bound either, or the server has gone meanwhile: nothing to add.
    }
  }
  return CommandError(text);
}

// _narrow may have to ask the object for its type, so it can fail. An object that does not answer
// counts as no context, and resolve() then reports it as Other.
bool isNamingContext(CORBA::Object_ptr object) {
  try {
    CosNaming::NamingContext_var context = CosNaming::NamingContext::_narrow(object);
    return !CORBA::is_nil(context);
  } catch (const CORBA::SystemException&) {
    return false;
  }
}

}  // namespace

ComponentTree::ComponentTree(CORBA::ORB_ptr orb) : m_orb(orb) {}

// The caller owns the returned reference and has to hold it in a _var.
CosNaming::NamingContext_ptr ComponentTree::rootContext(const NamePath& path) {
  const std::string location = "corbaloc::" + path.server() + "/NameService";
  try {
    CORBA::Object_var object = m_orb->string_to_object(location.c_str());
    // A corbaloc reference can be made without contacting the server, so an unreachable one may
    // show only here; both calls therefore sit in the try block.
    CosNaming::NamingContext_var context = CosNaming::NamingContext::_narrow(object);
    if (CORBA::is_nil(context)) throw CommandError("'" + path.server() + "' is not a name server");
    return context._retn();
  } catch (const CORBA::SystemException& error) {
    throw CommandError("no name server at '" + path.server() + "': " + describe(error) +
                       "; start one there (omniNames -start " + std::to_string(path.port) +
                       " -datadir DIR) or name another (see rtcctl --help)");
  }
}

TreeEntry ComponentTree::classify(const NameElement& name, CORBA::Object_ptr object,
                                  bool isContext) {
  // The entry holds its own duplicate, so the caller may release `object` afterwards.
  TreeEntry entry{name, EntryKind::Other, CORBA::Object::_duplicate(object)};
  if (isContext) {
    entry.kind = EntryKind::Context;
    return entry;
  }
  // Other kinds return before any remote call, so a dead object bound under another kind is Other,
  // not Zombie.
  if (name.kind != kComponentKind) return entry;
  try {
    // A process that still runs can report the object as gone, while a dead process raises an
    // exception; both end as Zombie with a nil reference. A live object that is no RTObject stays
    // Other.
    if (object->_non_existent()) {
      entry.kind = EntryKind::Zombie;
      entry.object = CORBA::Object::_nil();
      return entry;
    }
    RTC::RTObject_var component = RTC::RTObject::_narrow(object);
    if (!CORBA::is_nil(component)) entry.kind = EntryKind::Component;
  } catch (const CORBA::SystemException&) {
    entry.kind = EntryKind::Zombie;
    entry.object = CORBA::Object::_nil();
  }
  return entry;
}

TreeEntry ComponentTree::resolve(const NamePath& path) {
  // "/" spans several servers, so its entry has no object; callers must not use the reference.
  if (path.isRoot()) return TreeEntry{NameElement{}, EntryKind::Context, CORBA::Object::_nil()};
  CosNaming::NamingContext_var root = rootContext(path);
  if (path.elements.empty())
    return TreeEntry{NameElement{path.server(), ""}, EntryKind::Context,
                     CORBA::Object::_duplicate(root)};

  CORBA::Object_var object;
  try {
    object = root->resolve(toName(path.elements));
  } catch (const CosNaming::NamingContext::NotFound&) {
    throw missing(namesComponent(path) ? "no component" : "no entry", path, root);
  } catch (const CosNaming::NamingContext::CannotProceed&) {
    throw missing(namesComponent(path) ? "no component" : "no entry", path, root);
  } catch (const CosNaming::NamingContext::InvalidName&) {
    throw missing(namesComponent(path) ? "no component" : "no entry", path, root);
  } catch (const CORBA::SystemException& error) {
    throw serverFailed(path, error);
  }
  // A name of kind "rtc" is not probed as a context; classify() makes the remote check for it.
  const bool context = !namesComponent(path) && isNamingContext(object);
  return classify(path.elements.back(), object, context);
}

std::vector<TreeEntry> ComponentTree::list(const NamePath& path) {
  TreeEntry entry = resolve(path);
  CosNaming::NamingContext_var context;
  // For "/" the context stays nil, so the check below rejects it as well.
  if (entry.kind == EntryKind::Context && !path.isRoot())
    context = CosNaming::NamingContext::_narrow(entry.object);
  if (CORBA::is_nil(context)) throw CommandError("'" + path.componentText() + "' is not a context");

  std::vector<TreeEntry> entries;
  auto add = [&](const CosNaming::BindingList& bindings) {
    for (CORBA::ULong i = 0; i < bindings.length(); ++i) {
      const CosNaming::Name& bound = bindings[i].binding_name;
      // Without this, length() - 1 would wrap around to 4294967295 as an index.
      if (bound.length() == 0) continue;
      const NameElement name{bound[bound.length() - 1].id.in(),
                             bound[bound.length() - 1].kind.in()};
      if (bindings[i].binding_type == CosNaming::ncontext) {
        // Contexts and other bindings are listed without an object; resolve() on the longer path
        // gets the reference.
        entries.push_back(TreeEntry{name, EntryKind::Context, CORBA::Object::_nil()});
      } else if (name.kind != kComponentKind) {
        entries.push_back(TreeEntry{name, EntryKind::Other, CORBA::Object::_nil()});
      } else {
        // Only a vanished binding is skipped. A component that does not answer comes back from
        // classify() as a zombie, whereas a system exception from the name server itself ends the
        // whole listing in the outer handler.
        try {
          CORBA::Object_var object = context->resolve(bound);
          entries.push_back(classify(name, object, false));
        } catch (const CosNaming::NamingContext::NotFound&) {
          // Unbound between list and resolve: the component has just gone.
        }
      }
    }
  };

  try {
    CosNaming::BindingList_var bindings;
    CosNaming::BindingIterator_var iterator;
    context->list(kListChunk, bindings.out(), iterator.out());
    add(bindings.in());
    // The iterator is nil when the first reply held everything. With 250 bindings, list() gives
    // 100, next_n() gives 100 and 50, and then returns false.
    if (!CORBA::is_nil(iterator)) {
      while (iterator->next_n(kListChunk, bindings.out())) add(bindings.in());
      // The iterator lives in the name server; destroy() frees it there.
      iterator->destroy();
    }
  } catch (const CORBA::SystemException& error) {
    throw serverFailed(path, error);
  }
  return entries;
}

// The caller owns the returned reference. A path without kind "rtc" is refused before resolve(),
// but its server is still contacted so that missing() can suggest the .rtc name.
RTC::RTObject_ptr ComponentTree::component(const NamePath& path) {
  if (!namesComponent(path)) {
    CosNaming::NamingContext_var root;
    if (!path.elements.empty()) root = rootContext(path);
    throw missing("no component", path, root);
  }
  TreeEntry entry = resolve(path);
  if (entry.kind == EntryKind::Zombie)
    throw CommandError("component '" + path.componentText() + "' is a zombie (it does not answer)");
  RTC::RTObject_var component;
  // Contexts and Other entries leave the reference nil and get the same message as a component
  // that is not there.
  if (entry.kind == EntryKind::Component) component = RTC::RTObject::_narrow(entry.object);
  if (CORBA::is_nil(component)) throw CommandError("no component '" + path.componentText() + "'");
  return component._retn();
}

// Splits at either separator, trims spaces and drops empty pieces: "hostA, hostB;" gives "hostA"
// and "hostB". "localhost" stands in only when the variable is unset or empty; a value of
// separators alone gives an empty list.
std::vector<std::string> configuredNameServers() {
  std::vector<std::string> servers;
  const char* configured = std::getenv("RTCTREE_NAMESERVERS");
  std::string text = configured && *configured ? configured : "localhost";
  std::string::size_type start = 0;
  // `start` may equal the size, which is the empty piece after a final separator; the next step
  // sets it to size + 1 and ends the loop.
  while (start <= text.size()) {
    auto end = text.find_first_of(",;", start);
    if (end == std::string::npos) end = text.size();
    std::string server = text.substr(start, end - start);
    const auto first = server.find_first_not_of(' ');
    if (first != std::string::npos)
      servers.push_back(server.substr(first, server.find_last_not_of(' ') - first + 1));
    start = end + 1;
  }
  return servers;
}

}  // namespace rtcctl
