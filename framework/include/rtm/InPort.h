// RTC::InPort<DataType>: a data input port bound to a variable of the
// component.
//
// Include <rtm/idl/BasicDataTypeSkel.h> (or the header of DataType) first.
// isNew/isEmpty/read are meant for the component's thread; samples arrive on
// ORB threads meanwhile. Thread-safe.
#ifndef RTM_INPORT_H
#define RTM_INPORT_H

#include <rtm/InPortBase.h>
#include <rtm/detail/DataTypeName.h>

namespace RTC {

template <class DataType>
class InPort : public InPortBase {
 public:
  /// `bufsize`: the FIFO length of each connection. The blocking flags and
  /// timeouts are accepted for source compatibility and have no effect: the
  /// connector properties choose the full policy.
  InPort(const char* name, DataType& value, int bufsize = 64, bool /*read_block*/ = false,
         bool /*write_block*/ = false, int /*read_timeout*/ = 0, int /*write_timeout*/ = 0)
      : InPortBase(name, detail::dataTypeName<DataType>(), bufsize, &InPort::roundTrip),
        m_value(value) {}
  ~InPort() override {}

  /// True while unread samples wait; read() delivers each of them. With
  /// none waiting, each pull connection is first asked for one sample.
  bool isNew() { return hasUnread(); }
  /// True when no unread sample waits.
  bool isEmpty() { return !hasUnread(); }
  /// Moves the oldest unread sample into the bound variable. False, with the
  /// variable untouched, when none waits. (Samples that do not decode are
  /// refused when they arrive, so none waits that read() cannot deliver.)
  bool read() {
    return readNext([this](cdrStream& stream) { m_value <<= stream; });
  }
  const char* name() { return getName(); }

 private:
  static void roundTrip(cdrStream& received, cdrStream& again) {
    DataType value;
    value <<= received;
    value >>= again;
  }

  DataType& m_value;
};

}  // namespace RTC

#endif
