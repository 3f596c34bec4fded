// RTC::OutPort<DataType>: a data output port bound to a variable of the
// component, and setTimestamp().
//
// Include <rtm/idl/BasicDataTypeSkel.h> (or the header of DataType) first.
// Thread-safe; concurrent writes are serialised.
#ifndef RTM_OUTPORT_H
#define RTM_OUTPORT_H

#include <rtm/OutPortBase.h>
#include <rtm/detail/DataTypeName.h>

#include <chrono>

namespace RTC {

template <class DataType>
class OutPort : public OutPortBase {
 public:
  OutPort(const char* name, DataType& value)
      : OutPortBase(name, detail::dataTypeName<DataType>()), m_value(value) {}
  ~OutPort() override {}

  /// Sends `value` on every connection. True only when there is a connection
  /// and every connection accepted it; a connection whose receiver is gone is
  /// dropped. Blocks at most a few seconds per connection (longer for
  /// samples of many MiB) when a receiver hangs.
  bool write(DataType& value) {
    return writeEncoded([&value](cdrStream& stream) { value >>= stream; });
  }
  /// Sends the bound variable.
  bool write() { return write(m_value); }

 private:
  DataType& m_value;
};

/// Sets data.tm to the current time of the system clock.
template <class DataType>
void setTimestamp(DataType& data) {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
  data.tm.sec = static_cast<CORBA::ULong>(seconds.count());
  data.tm.nsec = static_cast<CORBA::ULong>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count());
}

}  // namespace RTC

#endif
