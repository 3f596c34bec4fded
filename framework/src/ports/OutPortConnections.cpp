/*
 * Sends each sample of an OutPort to all its connections. The handshake fills m_consumers:
 * publish() makes the entry of a pull connection, subscribe() that of a push one, and release()
 * takes entries out. send() copies that list, marshals the sample once per byte order in use, then
 * hands the octets to an entry's sink or, when it has none, puts them to the receiver itself. Two
 * locks divide the state: m_sendMutex covers a whole send with its streams and silence records,
 * while m_mutex covers the list and is not held during a put in send().
 */
#include "ports/OutPortConnections.h"

#include <algorithm>
#include <cstdio>

#include "orb/OrbRuntime.h"
#include "ports/ConnectorProperties.h"
#include "ports/OutPortCdrServant.h"
#include "ports/PeerCalls.h"
#include "ports/PortStatusName.h"
#include "ports/PublishedObject.h"
#include "ports/PushPublisher.h"

namespace RTC {
namespace detail {

namespace {

// The put timeout, plus time for a large sample on a slow link and for a
// receiver that may hold the call under its full policy.
CORBA::ULong putTimeoutMs(std::chrono::milliseconds putTimeout, std::size_t octets,
                          std::chrono::milliseconds receiverWait) {
  // Integer division, 1 ms per full 16 KiB: a sample of 1 MiB adds 1048576 / 16384 = 64 ms, one
  // under 16 KiB adds nothing.
  const std::chrono::milliseconds transfer(octets / (16 * 1024));
  return timeoutMs(putTimeout + receiverWait + transfer);
}

}  // namespace

OutPortConnections::OutPortConnections(const std::string& portName, const std::string& dataType)
    : m_warnings(portName), m_logName(portName), rtclog(portName.c_str()) {
  m_portProperties.setProperty("port.port_type", "DataOutPort");
  m_portProperties.setProperty("dataport.data_type", dataType);
  m_portProperties.setProperty("dataport.subscription_type", "flush,new,periodic");
  m_portProperties.setProperty("dataport.dataflow_type", "push,pull");
  m_portProperties.setProperty("dataport.interface_type", "corba_cdr");
}

void OutPortConnections::setLogName(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_warnings.setLogName(name);
  m_logName = name;
  rtclog.setName(name.c_str());
}

ReturnCode_t OutPortConnections::publish(ConnectorProfile& profile,
                                         const coil::Properties& options) {
  const std::string dataflow = normalized(options.getProperty("dataflow_type"));
  // For push the receiver publishes the object, so there is nothing to add to the profile;
  // subscribe() makes the entry.
  if (dataflow == "push") return RTC_OK;
  if (dataflow != "pull") {
    RTC_ERROR(("connection %s: dataflow type \"%s\" is not supported (push, pull)",
               profile.connector_id.in(), dataflow.c_str()));
    return BAD_PARAMETER;
  }
  return publishPull(profile, options);
}

ReturnCode_t OutPortConnections::publishPull(ConnectorProfile& profile,
                                             const coil::Properties& options) {
  auto consumer = std::make_shared<Consumer>();
  consumer->id = profile.connector_id.in();
  const char* id = consumer->id.c_str();
  BufferOptions buffer;
  std::string error;
  if (!parseSenderBuffer(options, buffer, error)) {
    RTC_ERROR(("connection %s: %s", id, error.c_str()));
    return BAD_PARAMETER;
  }
  // Checked in subscribe(); the InPort may get before that runs.
  parseByteOrder(options, consumer->littleEndian);
  try {
    auto source = std::make_shared<PullSource>(buffer);
    source->publishTo(profile.properties);
    consumer->sink = source;
  } catch (const CORBA::Exception& e) {
    RTC_ERROR(("connection %s: cannot activate the OutPortCdr object: %s", id, e._name()));
    return RTC_ERROR;
  }
  // Stored only once the object is active and published. On a failure above, the entry and its
  // PullSource go away with this call, which deactivates the object.
  replace(consumer);
  return RTC_OK;
}

void OutPortConnections::replace(const std::shared_ptr<Consumer>& consumer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A second handshake under the same id must not leave two entries, or each write would reach
  // that connection twice. The new entry goes to the end of the sending order.
  m_consumers.erase(std::remove_if(m_consumers.begin(), m_consumers.end(),
                                   [&](const std::shared_ptr<Consumer>& existing) {
                                     return existing->id == consumer->id;
                                   }),
                    m_consumers.end());
  m_consumers.push_back(consumer);
}

ReturnCode_t OutPortConnections::subscribe(const ConnectorProfile& profile,
                                           const coil::Properties& options) {
  auto consumer = std::make_shared<Consumer>();
  consumer->id = profile.connector_id.in();
  const char* id = consumer->id.c_str();
  // Checked ahead of the return for pull, because publishPull() ignores the result of its own
  // parse. For pull, this consumer serves only the check and is then dropped.
  if (!parseByteOrder(options, consumer->littleEndian)) {
    RTC_ERROR(("connection %s: byte order \"%s\" is neither little nor big", id,
               options.getProperty("serializer.cdr.endian").c_str()));
    return UNSUPPORTED;
  }
  // A pull connection was made in publish().
  if (normalized(options.getProperty("dataflow_type")) == "pull") return RTC_OK;
  const std::string interfaceType = normalized(options.getProperty("interface_type"));
  if (interfaceType != "corba_cdr") {
    RTC_ERROR(("connection %s: interface type \"%s\" is not supported (corba_cdr only)", id,
               interfaceType.c_str()));
    return BAD_PARAMETER;
  }
  const std::string subscription = normalized(options.getProperty("subscription_type"));
  if (!subscription.empty() && subscription != "flush" && subscription != "new" &&
      subscription != "periodic") {
    RTC_ERROR(("connection %s: subscription type \"%s\" is not supported (flush, new, periodic)",
               id, subscription.c_str()));
    return RTC_ERROR;
  }
  PublisherOptions publisher;
  std::string error;
  // An empty subscription type passes the check above and is handled like "new": it gets a
  // publisher with the periodic argument false.
  if (subscription != "flush" &&
      !parsePublisherOptions(options, subscription == "periodic", publisher, error)) {
    RTC_ERROR(("connection %s: %s", id, error.c_str()));
    return RTC_ERROR;
  }
  consumer->inport = publishedObject<OpenRTM::InPortCdr>(
      profile.properties, "dataport.corba_cdr.inport_ior", "dataport.corba_cdr.inport_ref");
  if (CORBA::is_nil(consumer->inport.in())) {
    RTC_ERROR(("connection %s: the receiver published no usable InPortCdr object", id));
    return BAD_PARAMETER;
  }
  // The receiver checks its own buffer options; unreadable ones here only
  // mean that it may wait for the default time.
  BufferOptions receiverBuffer;
  std::string ignored;
  if (!parseBufferOptions(options, BufferOptions(), BufferBounds::Free, receiverBuffer, ignored) ||
      receiverBuffer.fullPolicy == FullPolicy::Block) {
    // Otherwise receiverWait stays 0, and the put timeout grows only with the size of the sample.
    consumer->receiverWait = receiverBuffer.writeTimeout;
  }
  // A flush connection keeps a null sink, which is how send() knows that it has to call put()
  // itself.
  if (subscription != "flush") {
    // Needed for reading m_logName. The lock must end with this block, since replace() takes the
    // same mutex and std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_mutex);
    consumer->sink = std::make_shared<PushPublisher>(consumer->id, consumer->inport.in(),
                                                     consumer->receiverWait, publisher, m_logName);
  }
  replace(consumer);
  return RTC_OK;
}

void OutPortConnections::release(const std::string& connectorId) {
  // A publisher stops (after its push under way) outside the lock.
  std::vector<std::shared_ptr<Consumer>> released;
  // Must stay below `released`: locals are destroyed in reverse order, so the mutex is unlocked
  // before the consumers go. A send under way may still hold one in its own copy of the list,
  // which then delays its destruction.
  std::lock_guard<std::mutex> lock(m_mutex);
  // The stable form keeps the remaining connections in the order in which send() serves them.
  const auto kept = std::stable_partition(
      m_consumers.begin(), m_consumers.end(),
      [&](const std::shared_ptr<Consumer>& existing) { return existing->id != connectorId; });
  released.assign(kept, m_consumers.end());
  m_consumers.erase(kept, m_consumers.end());
}

std::vector<std::shared_ptr<OutPortConnections::Consumer>> OutPortConnections::consumers() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A copy, so that send() can make slow remote calls without m_mutex; the shared pointers keep a
  // consumer alive even when release() removes it meanwhile.
  return m_consumers;
}

const cdrMemoryStream& OutPortConnections::encoded(const Encoder& encode, bool littleEndian) {
  EncodeBuffer& buffer = m_buffers[littleEndian ? 1 : 0];
  if (buffer.stream) {
    // Reuses the memory of the last write. It also discards what an encoder left behind when it
    // threw halfway.
    buffer.stream->rewindPtrs();
  } else {
    buffer.stream.reset(new cdrMemoryStream);
    if (buffer.stream->TCS_C() != nullptr) {
      buffer.codeSet.reset(new PassThroughCharCodeSet(*buffer.stream->TCS_C()));
      buffer.stream->TCS_C(buffer.codeSet.get());
    }
  }
  // The argument names the byte order wanted, not whether to swap.
  buffer.stream->setByteSwapFlag(littleEndian);
  encode(*buffer.stream);
  return *buffer.stream;
}

void OutPortConnections::trimBuffers(const cdrMemoryStream* const (&used)[2]) {
  for (int order = 0; order < 2; ++order) {
    EncodeBuffer& buffer = m_buffers[order];
    if (!buffer.stream) continue;
    const std::size_t size = used[order] ? buffer.stream->bufSize() : 0;
    // The capacity is a high-water mark: after a sample of 8 MiB, one of 3 MiB keeps the stream,
    // but one of 1 MiB is below 8 / 4 = 2 MiB and drops it. The mark then starts again from 0.
    buffer.capacity = std::max(buffer.capacity, size);
    // Not kept at many times the size of the samples, nor for a byte order
    // no connection uses any more.
    if (size == 0 || size < buffer.capacity / 4) {
      // The stream goes first, because it still points to the code set.
      buffer.stream.reset();
      buffer.codeSet.reset();
      buffer.capacity = 0;
    }
  }
}

bool OutPortConnections::send(const Encoder& encode, std::vector<std::string>& lost) {
  // Held to the end, since the kept streams and the unanswered fields of the consumers belong to
  // one send at a time.
  std::lock_guard<std::mutex> sending(m_sendMutex);
  const std::vector<std::shared_ptr<Consumer>> targets = consumers();
  if (targets.empty()) {
    RTC_DEBUG_STR("write without a connection");
    return false;
  }

  const cdrMemoryStream* encodedIn[2] = {nullptr, nullptr};
  std::size_t size = 0;
  try {
    // All marshalling comes before the first put, so a sample that cannot be marshalled reaches no
    // connection at all.
    for (const auto& target : targets) {
      const int order = target->littleEndian ? 1 : 0;
      if (!encodedIn[order]) {
        encodedIn[order] = &encoded(encode, target->littleEndian);
        size = encodedIn[order]->bufSize();
      }
    }
  } catch (const CORBA::Exception& e) {
    RTC_ERROR(("the sample cannot be marshalled: %s", e._name()));
    return false;
  }

  const PortSettings settings = PortSettings::current();
  bool accepted = true;
  for (const auto& target : targets) {
    const cdrMemoryStream& stream = *encodedIn[target->littleEndian ? 1 : 0];
    if (target->sink) {
      if (target->sink->gone()) lost.push_back(target->id);
      // offer() stands on the left of && so that it still runs after an earlier connection has
      // failed.
      accepted = target->sink->offer(static_cast<const CORBA::Octet*>(stream.bufPtr()),
                                     stream.bufSize()) &&
                 accepted;
      continue;
    }
    // The sequence only borrows the octets (release flag false); the stream keeps them for the
    // other connections of this byte order.
    OpenRTM::CdrData data(stream.bufSize(), stream.bufSize(),
                          static_cast<CORBA::Octet*>(stream.bufPtr()), false);
    // Set anew before each put, as it depends on this sample's size and on the current settings.
    omniORB::setClientCallTimeout(target->inport.in(),
                                  putTimeoutMs(settings.putTimeout, size, target->receiverWait));
    const char* id = target->id.c_str();
    char text[256];
    // Taken before the call, so that the time spent waiting for the first unanswered put counts as
    // silence.
    const auto called = std::chrono::steady_clock::now();
    try {
      const OpenRTM::PortStatus status = target->inport->put(data);
      target->unanswered = false;
      if (status != OpenRTM::PORT_OK) {
        std::snprintf(text, sizeof text,
                      "connection %s: the receiver refused a sample of %zu octets: %s", id, size,
                      statusName(status));
        m_warnings.warn(statusName(status), text);
        accepted = false;
      }
    } catch (const CORBA::SystemException& e) {
      accepted = false;
      if (!noAnswer(e)) {
        target->unanswered = false;  // it answered, or the call never left
      } else if (!target->unanswered) {
        // Only the first failure in a row sets the start; later ones leave it, so the silence adds
        // up across writes.
        target->unanswered = true;
        target->unansweredSince = called;
      }
      const auto silent = std::chrono::steady_clock::now() - target->unansweredSince;
      const char* minor = e.NP_minorString();
      const std::string reason = std::string(e._name()) + (minor ? std::string(" ") + minor : "");
      // A peer known to be gone is dropped at once, a silent one only after the connection
      // timeout. With a timeout of 5 s and back-to-back puts that each fail after 2 s, the silence
      // is 2, 4, then 6 s, and the third failure drops it.
      if (peerGone(e) || (target->unanswered && silent >= settings.connectionTimeout)) {
        RTC_WARN(("connection %s: the receiver is gone (%s); dropping the connection", id,
                  reason.c_str()));
        // Only reported here: the entry stays in m_consumers until release() is called for its id.
        lost.push_back(target->id);
      } else {
        // One sample failed (too large for a message limit, say); the
        // connection stays.
        std::snprintf(text, sizeof text, "connection %s: a sample of %zu octets was not sent: %s",
                      id, size, reason.c_str());
        m_warnings.warn(reason, text);
      }
    }
  }
  // Comes last, because encodedIn points to the streams that this may free.
  trimBuffers(encodedIn);
  return accepted;
}

}  // namespace detail
}  // namespace RTC
