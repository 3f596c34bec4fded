// The receiving side of a connection of dataflow type "pull": the InPort
// gets one sample from the sender's OpenRTM::OutPortCdr object when it has
// nothing unread, and stores it as if it had been put.
//
// A sender may answer a get with its last sample again when it has nothing
// newer (a real OutPort does); a sample equal to the one taken just before it
// on this connection is therefore taken as nothing new.
//
// Thread-safe: fetches of one connection are serialised.
#ifndef FRAMEWORK_PORTS_PULLCONSUMER_H
#define FRAMEWORK_PORTS_PULLCONSUMER_H

#include <rtm/idl/DataPortSkel.h>

#include <memory>
#include <mutex>
#include <string>

#include "ports/InPortCdrServant.h"
#include "util/RepeatedWarnings.h"

namespace RTC {
namespace detail {

class PullConsumer {
 public:
  /// Gets from `outport`; what it gets goes through `receiver` (not
  /// activated), which checks and stores it.
  PullConsumer(const std::string& connectorId, OpenRTM::OutPortCdr_ptr outport,
               PortableServer::Servant_var<InPortCdrServant> receiver,
               std::shared_ptr<RepeatedWarnings> warnings);

  /// Gets one sample; true when a new one was stored. Blocks for at most the
  /// put timeout.
  bool fetch();

 private:
  const std::string m_id;
  const OpenRTM::OutPortCdr_var m_outport;
  const PortableServer::Servant_var<InPortCdrServant> m_receiver;
  const std::shared_ptr<RepeatedWarnings> m_warnings;
  std::mutex m_mutex;
  std::string m_last;  // the octets taken last; guarded by m_mutex
};

}  // namespace detail
}  // namespace RTC

#endif
