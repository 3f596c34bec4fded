// The process's ORB and root POA, shared by every part of the framework.
//
// init() is called once by Manager::init with the ORB options built from the
// configuration; orb() and poa() before that initialise with no options, so
// that framework pieces can be used on their own (tests). omniORB's messages
// go to the framework's log, at DEBUG. Thread-safe.
//
// References carry every address the ORB listens on (endPointPublish
// all(addr)), so a peer reaches a host with several interfaces through any of
// them; the endpoints still decide what that is. Connecting to a peer, each
// address of its reference gets 2 s (clientConnectTimeOutPeriod) before the
// next one is tried. While the ORB starts, its
// log goes to the framework's log, so that a failed start is told in one
// line by the caller and not by omniORB on standard error.
#ifndef FRAMEWORK_ORB_ORBRUNTIME_H
#define FRAMEWORK_ORB_ORBRUNTIME_H

#include <omniORB4/CORBA.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "orb/OrbStartFailure.h"

namespace RTC {
namespace detail {

/// The ORB did not start; what() is failure().cause.
class OrbStartError : public std::runtime_error {
 public:
  explicit OrbStartError(const OrbStartFailure& failure)
      : std::runtime_error(failure.cause), m_failure(failure) {}
  const OrbStartFailure& failure() const { return m_failure; }

 private:
  OrbStartFailure m_failure;
};

class OrbRuntime {
 public:
  static OrbRuntime& instance();

  /// Starts the ORB with `orbArgs` ("-ORBendPoint", "giop:tcp:127.0.0.1:", ...)
  /// and activates the root POA's manager. Later calls do nothing.
  /// Throws OrbStartError when the ORB or its POA does not start (an endpoint
  /// that cannot be listened on, an option the ORB refuses); orb() and poa()
  /// throw it too.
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
