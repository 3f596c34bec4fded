#include "rtcctl/ClientOrb.h"

namespace rtcctl {

namespace {

// Milliseconds. A call covers a whole activation (which waits up to the
// component's transition timeout) and a connect handshake between two peers.
const char* const kConnectTimeout = "2000";
const char* const kCallTimeout = "5000";

}  // namespace

ClientOrb::ClientOrb() {
  const char* options[][2] = {
      {"clientConnectTimeOutPeriod", kConnectTimeout},
      {"clientCallTimeOutPeriod", kCallTimeout},
      {"nativeCharCodeSet", "UTF-8"},
      {"traceLevel", "0"},
      {nullptr, nullptr},
  };
  int argc = 1;
  char name[] = "rtcctl";
  char* argv[] = {name, nullptr};
  m_orb = CORBA::ORB_init(argc, argv, "omniORB4", options);
}

ClientOrb::~ClientOrb() {
  try {
    m_orb->destroy();
  } catch (const CORBA::Exception&) {
    // The process ends right after; nothing is left to clean up.
  }
}

}  // namespace rtcctl
