// The publisher of an OutPort connection of subscription type "new" or
// "periodic": write() only buffers the sample, and a thread of the
// connection's own pushes it to the receiver's InPortCdr object, woken by
// each write ("new"; wake-ups that come while it pushes count once) or at
// dataport.publisher.push_rate per second ("periodic").
//
// Each round pushes by dataport.publisher.push_policy:
//   all   every buffered sample, oldest first
//   fifo  the oldest buffered sample
//   skip  every buffered sample, but of each publisher.skip_count + 1 taken
//         only the last is pushed; the others are dropped
//   new   the newest buffered sample; the older ones are dropped (default)
// A sample the receiver refuses (a full buffer) is pushed again first in the
// next round. The buffer (dataport.buffer.*, 8 samples by default)
// overwrites its oldest sample when full, so a burst loses samples by design.
//
// Thread-safe: offer() from the writer, the rest on the publisher's thread.
// The destructor stops the thread, after the push under way.
#ifndef FRAMEWORK_PORTS_PUSHPUBLISHER_H
#define FRAMEWORK_PORTS_PUSHPUBLISHER_H

#include <rtm/idl/DataPortSkel.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "ports/SampleSink.h"
#include "util/RepeatedWarnings.h"

namespace RTC {
namespace detail {

struct PublisherOptions {
  enum class Policy { All, Fifo, Skip, New };
  Policy policy = Policy::New;
  std::size_t skipCount = 0;
  /// Zero: a round after each write; otherwise a round each period.
  std::chrono::microseconds period{0};
  BufferOptions buffer;
};

/// Reads the publisher keys of a connection (`periodic`: subscription type
/// "periodic", which needs a positive publisher.push_rate). False with
/// `error` set.
bool parsePublisherOptions(const coil::Properties& options, bool periodic,
                           PublisherOptions& publisher, std::string& error);

class PushPublisher : public SampleSink {
 public:
  /// Pushes to `inport`, which may hold a put for `receiverWait` under its
  /// full policy. `logName` names the port in the log.
  PushPublisher(const std::string& connectorId, OpenRTM::InPortCdr_ptr inport,
                std::chrono::milliseconds receiverWait, const PublisherOptions& options,
                const std::string& logName);
  ~PushPublisher() override;
  PushPublisher(const PushPublisher&) = delete;
  PushPublisher& operator=(const PushPublisher&) = delete;

  bool offer(const CORBA::Octet* octets, std::size_t size) override;
  bool gone() const override { return m_gone; }

 private:
  enum class Pushed { Delivered, Refused, Failed };

  void run();
  void round();
  /// Pushes the held sample, if any; false when it is still refused.
  bool pushHeld();
  Pushed push(const CdrSample& sample);

  const std::string m_id;
  const OpenRTM::InPortCdr_var m_inport;
  const std::chrono::milliseconds m_receiverWait;
  const PublisherOptions m_options;
  SampleBuffer m_buffer;
  RepeatedWarnings m_warnings;
  std::atomic<bool> m_lastDelivered{true};
  std::atomic<bool> m_gone{false};
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_written = false;  // guarded by m_mutex
  bool m_stop = false;     // guarded by m_mutex
  // The publisher thread's own.
  CdrSample m_held;
  bool m_holding = false;
  std::size_t m_taken = 0;
  std::thread m_thread;
};

}  // namespace detail
}  // namespace RTC

#endif
