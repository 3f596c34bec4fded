/*
 * Turns connection options into a push schedule and runs the thread that moves marshalled samples
 * from a buffer to a remote receiver. offer() stores a copy and signals; run() wakes on that
 * signal or on the period and calls round(), which chooses samples by policy and sends them
 * through pushHeld() and push(). Push outcomes return to the writer through two atomics, so a
 * failure shows in a later offer(). The held sample and the skip counter are touched only by the
 * thread and need no lock.
 */
#include "ports/PushPublisher.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ports/ConnectorProperties.h"
#include "ports/PeerCalls.h"
#include "ports/PortStatusName.h"

namespace RTC {
namespace detail {

namespace {

// Beyond this a period is shorter than a put over loopback takes.
const double kFastestPushRate = 100000.0;

}  // namespace

// Starts from defaults and fills in field by field, so after a false return the options may be
// half parsed.
bool parsePublisherOptions(const coil::Properties& options, bool periodic,
                           PublisherOptions& publisher, std::string& error) {
  publisher = PublisherOptions();
  const std::string policy = normalized(options.getProperty("publisher.push_policy"));
  if (policy.empty() || policy == "new") {
    publisher.policy = PublisherOptions::Policy::New;
  } else if (policy == "all") {
    publisher.policy = PublisherOptions::Policy::All;
  } else if (policy == "fifo") {
    publisher.policy = PublisherOptions::Policy::Fifo;
  } else if (policy == "skip") {
    publisher.policy = PublisherOptions::Policy::Skip;
  } else {
    error = "publisher.push_policy \"" + options.getProperty("publisher.push_policy") +
            "\" is not all, fifo, skip or new";
    return false;
  }
  if (!parseCount(options, "publisher.skip_count", 0, publisher.skipCount)) {
    error = "publisher.skip_count \"" + options.getProperty("publisher.skip_count") +
            "\" is not a non-negative integer";
    return false;
  }
  if (periodic) {
    const std::string text = normalized(options.getProperty("publisher.push_rate"));
    char* end = nullptr;
    errno = 0;
    const double rate = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
    // For empty text strtod() is not called and end stays null, so the emptiness test must come
    // before *end.
    if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(rate) || rate <= 0.0 ||
        rate > kFastestPushRate) {
      error = "publisher.push_rate \"" + options.getProperty("publisher.push_rate") +
              "\" is not a rate from above 0 to 100000 per second";
      return false;
    }
    // A rate of 3 gives 333333 microseconds. The upper limit keeps the period at 10 or more, so a
    // high rate cannot round to zero, which run() takes as a round after each write.
    publisher.period = std::chrono::microseconds(static_cast<long long>(std::llround(1e6 / rate)));
  }
  return parseSenderBuffer(options, publisher.buffer, error);
}

// m_thread is declared last in the class, so every other member is ready when run() starts. The
// duplicated reference is this object's own.
PushPublisher::PushPublisher(const std::string& connectorId, OpenRTM::InPortCdr_ptr inport,
                             std::chrono::milliseconds receiverWait,
                             const PublisherOptions& options, const std::string& logName)
    : m_id(connectorId),
      m_inport(OpenRTM::InPortCdr::_duplicate(inport)),
      m_receiverWait(receiverWait),
      m_options(options),
      m_buffer(options.buffer),
      m_warnings(logName),
      m_thread(&PushPublisher::run, this) {}

PushPublisher::~PushPublisher() {
  {
    // Set under the lock, so the thread cannot miss it between testing its condition and going to
    // sleep.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_buffer.close();
  m_wake.notify_all();
  // Waits for the round under way, which does not look at m_stop; samples left in the buffer after
  // it are not pushed.
  m_thread.join();
}

bool PushPublisher::offer(const CORBA::Octet* octets, std::size_t size) {
  // What the pushes before this sample met; this one is pushed later.
  const bool delivered = m_lastDelivered;
  if (m_gone || !storeCopy(m_buffer, octets, size)) return false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set only after the sample is stored, so the round it triggers finds the sample.
    m_written = true;
  }
  m_wake.notify_one();
  // False can also mean that this sample is buffered but an earlier push failed.
  return delivered;
}

void PushPublisher::run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_stop) {
    // Writes notify too, but the periodic wait tests only m_stop, so they do not cut it short. The
    // period counts from the end of the previous round.
    if (m_options.period.count() > 0) {
      m_wake.wait_for(lock, m_options.period, [this] { return m_stop; });
    } else {
      m_wake.wait(lock, [this] { return m_stop || m_written; });
    }
    if (m_stop) break;
    // Cleared before the round, so a write during it causes another. The lock is released because
    // a push may block for long and offer() needs it.
    m_written = false;
    lock.unlock();
    if (!m_gone) round();
    lock.lock();
  }
}

void PushPublisher::round() {
  // A refused sample goes before newer ones, and nothing is taken while it is still refused.
  // Without a period the retry waits for the next write.
  if (!pushHeld()) return;
  CdrSample sample;
  switch (m_options.policy) {
    case PublisherOptions::Policy::Fifo:
      if (m_buffer.take(sample)) {
        m_held = std::move(sample);
        m_holding = true;
        pushHeld();
      }
      break;
    case PublisherOptions::Policy::New: {
      // Each take() replaces the previous sample, and the failing last one leaves it untouched, so
      // the newest remains.
      bool any = false;
      while (m_buffer.take(sample)) any = true;
      if (any) {
        m_held = std::move(sample);
        m_holding = true;
        pushHeld();
      }
      break;
    }
    case PublisherOptions::Policy::All:
    case PublisherOptions::Policy::Skip:
      while (!m_gone && m_buffer.take(sample)) {
        // The count runs on across rounds: with skipCount 2, samples 3, 6 and 9 are pushed,
        // however they fall into rounds.
        ++m_taken;
        if (m_options.policy == PublisherOptions::Policy::Skip &&
            m_taken % (m_options.skipCount + 1) != 0) {
          continue;
        }
        m_held = std::move(sample);
        m_holding = true;
        // Stopping at a refusal leaves the later samples buffered, in order.
        if (!pushHeld()) break;
      }
      break;
  }
}

// Only a refusal keeps the sample for another try; a failed push gives it up just as a delivery
// does.
bool PushPublisher::pushHeld() {
  if (!m_holding) return true;
  if (push(m_held) == Pushed::Refused) return false;
  m_holding = false;
  m_held = CdrSample();
  return true;
}

PushPublisher::Pushed PushPublisher::push(const CdrSample& sample) {
  // The final false leaves ownership of the octets with the sample, which must outlive the call.
  OpenRTM::CdrData data(static_cast<CORBA::ULong>(sample.size),
                        static_cast<CORBA::ULong>(sample.size), sample.octets.get(), false);
  // Allows one millisecond per 16 KiB, so 1 MiB adds 64 ms.
  const std::chrono::milliseconds transfer(sample.size / (16 * 1024));
  omniORB::setClientCallTimeout(
      m_inport.in(), timeoutMs(PortSettings::current().putTimeout + m_receiverWait + transfer));
  char text[256];
  try {
    const OpenRTM::PortStatus status = m_inport->put(data);
    m_lastDelivered = status == OpenRTM::PORT_OK;
    if (status == OpenRTM::PORT_OK) return Pushed::Delivered;
    std::snprintf(text, sizeof text,
                  "connection %s: the receiver refused a sample of %zu octets: %s; it is pushed "
                  "again next",
                  m_id.c_str(), sample.size, statusName(status));
    // Keyed by status alone, so refusals of samples of different sizes count as repeats.
    m_warnings.warn(statusName(status), text);
    return Pushed::Refused;
  } catch (const CORBA::SystemException& e) {
    // Gone before the writer can see a failed push: it then drops the
    // connection.
    if (peerGone(e)) m_gone = true;
    m_lastDelivered = false;
    const char* minor = e.NP_minorString();
    const std::string reason = std::string(e._name()) + (minor ? std::string(" ") + minor : "");
    if (m_gone) {
      std::snprintf(text, sizeof text, "connection %s: the receiver is gone (%s)", m_id.c_str(),
                    reason.c_str());
    } else {
      std::snprintf(text, sizeof text, "connection %s: a sample of %zu octets was not sent: %s",
                    m_id.c_str(), sample.size, reason.c_str());
    }
    m_warnings.warn(reason, text);
    return Pushed::Failed;
  }
}

}  // namespace detail
}  // namespace RTC
