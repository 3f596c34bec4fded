// RTC::OutPortBase: the part of an OutPort that does not depend on its data
// type: the connections and the push of one sample to all of them.
#ifndef RTM_OUTPORTBASE_H
#define RTM_OUTPORTBASE_H

#include <rtm/PortBase.h>

#include <functional>
#include <memory>
#include <string>

namespace RTC {

namespace detail {
class OutPortConnections;
}

class OutPortBase : public PortBase {
 public:
  ~OutPortBase() override;

 protected:
  /// `dataType` is the repository id of the samples.
  OutPortBase(const char* name, const std::string& dataType);

  /// Sends one sample on every connection; `encode` marshals it into the
  /// stream it is given (once per byte order in use). True only when there
  /// is a connection and every connection accepted the sample. A connection
  /// whose receiver is gone is dropped and logged.
  /// Blocks for at most the call timeout per connection (a few seconds, more
  /// for large samples). Thread-safe; concurrent writes are serialised.
  bool writeEncoded(const std::function<void(cdrStream&)>& encode);

 private:
  std::shared_ptr<detail::OutPortConnections> m_connections;
};

}  // namespace RTC

#endif
