// The process's ORB and root POA, shared by every part of the framework.
//
// init() is called once by Manager::init with the ORB options built from the
// configuration; orb() and poa() before that initialise with no options, so
// that framework pieces can be used on their own (tests). omniORB's messages
// go to the framework's log, at DEBUG. Thread-safe.
#ifndef FRAMEWORK_ORBRUNTIME_H
#define FRAMEWORK_ORBRUNTIME_H

#include <omniORB4/CORBA.h>

#include <string>
#include <vector>

namespace RTC {
namespace detail {

class OrbRuntime {
 public:
  static OrbRuntime& instance();

  /// Starts the ORB with `orbArgs` ("-ORBendPoint", "giop:tcp:127.0.0.1:", ...)
  /// and activates the root POA's manager. Later calls do nothing.
  void init(const std::vector<std::string>& orbArgs);
  /// Not duplicated; valid until shutdown().
  CORBA::ORB_ptr orb();
  PortableServer::POA_ptr poa();
  /// Shuts the ORB down, waiting for requests in progress, and destroys it.
  /// Called from within a request it only starts the shutdown. orb() may not
  /// be used afterwards.
  void shutdown();

 private:
  OrbRuntime() = default;
};

}  // namespace detail
}  // namespace RTC

#endif
