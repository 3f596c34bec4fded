// The naming tree of one or more name servers, as rtcctl walks it.
//
// Components are the object bindings whose last name component has kind
// "rtc"; a component whose process is gone (its reference no longer
// answers) is a zombie. Every call goes over the wire; not thread-safe.
#ifndef RTCCTL_COMPONENTTREE_H
#define RTCCTL_COMPONENTTREE_H

#include <omniORB4/CORBA.h>

#include <omniORB4/Naming.hh>
#include <rtm/idl/RTC.hh>
#include <string>
#include <vector>

#include "rtcctl/NamePath.h"

namespace rtcctl {

enum class EntryKind { Context, Component, Zombie, Other };

struct TreeEntry {
  NameElement name;
  EntryKind kind;
  CORBA::Object_var object;  // nil for a zombie
};

class ComponentTree {
 public:
  /// REQUIRES: `orb` outlives the tree.
  explicit ComponentTree(CORBA::ORB_ptr orb);

  /// What `path` (without its port name) names. The root "/" and a server
  /// path are contexts. Throws CommandError when nothing is there or the
  /// name server does not answer.
  TreeEntry resolve(const NamePath& path);
  /// The bindings of the context at `path`, in the server's order.
  /// Throws CommandError when `path` is not a context.
  std::vector<TreeEntry> list(const NamePath& path);
  /// The live component at `path`; throws CommandError naming the path when
  /// there is none or it is a zombie.
  RTC::RTObject_ptr component(const NamePath& path);

 private:
  CosNaming::NamingContext_ptr rootContext(const NamePath& path);
  TreeEntry classify(const NameElement& name, CORBA::Object_ptr object, bool isContext);

  CORBA::ORB_ptr m_orb;
};

/// The servers that "/" lists: RTCTREE_NAMESERVERS (comma- or
/// semicolon-separated), else "localhost".
std::vector<std::string> configuredNameServers();

}  // namespace rtcctl

#endif
