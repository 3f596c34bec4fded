// The ORB of one rtcctl run: a client only, with short connect and call
// timeouts so that a dead or hung peer costs seconds, not forever, and
// UTF-8 as the native code set so profile strings arrive intact.
#ifndef RTCCTL_CLIENTORB_H
#define RTCCTL_CLIENTORB_H

#include <omniORB4/CORBA.h>

namespace rtcctl {

class ClientOrb {
 public:
  /// Starts the ORB; none of the program's own arguments reach it.
  ClientOrb();
  /// Destroys the ORB.
  ~ClientOrb();
  ClientOrb(const ClientOrb&) = delete;
  ClientOrb& operator=(const ClientOrb&) = delete;

  /// Not duplicated; valid for the lifetime of this object.
  CORBA::ORB_ptr orb() const { return m_orb.in(); }

 private:
  CORBA::ORB_var m_orb;
};

}  // namespace rtcctl

#endif
