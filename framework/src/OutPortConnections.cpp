/*
 * Marshals each written sample and pushes it to the connected receivers over CORBA. subscribe()
 * checks a connection's options, resolves the receiver's object and stores a consumer; release()
 * removes it by id. send() works on a snapshot of those consumers, encodes the sample once per
 * byte order in use and calls put() on one receiver after another in the caller's thread. m_mutex
 * guards the consumer list, while m_sendMutex serialises writers because they share the two encode
 * buffers. When both are needed, m_sendMutex is taken first.
 */
#include "OutPortConnections.h"

#include <algorithm>

#include "ConnectorProperties.h"
#include "OrbRuntime.h"

namespace RTC {
namespace detail {

namespace {

const char* statusName(OpenRTM::PortStatus status) {
  switch (status) {
    case OpenRTM::PORT_OK:
      return "PORT_OK";
    case OpenRTM::PORT_ERROR:
      return "PORT_ERROR";
    case OpenRTM::BUFFER_FULL:
      return "BUFFER_FULL";
    case OpenRTM::BUFFER_EMPTY:
      return "BUFFER_EMPTY";
    case OpenRTM::BUFFER_TIMEOUT:
      return "BUFFER_TIMEOUT";
    case OpenRTM::UNKNOWN_ERROR:
      return "UNKNOWN_ERROR";
    default:
      return "an unknown status";
  }
}

// Long enough for a large sample on a slow link, short enough that a hung
// receiver does not stall the writer for long.
CORBA::ULong callTimeoutMs(std::size_t octets, std::chrono::milliseconds receiverWait) {
  // One millisecond per 16 KiB: a 1 MiB sample to a receiver that may wait 1000 ms gets 2000 +
  // 1000 + 64 = 3064 ms. Samples below 16 KiB add nothing.
  const std::size_t transfer = octets / (16 * 1024);
  return static_cast<CORBA::ULong>(2000 + receiverWait.count() + transfer);
}

// Narrowing may ask the remote object for its type and so fail when the peer is unreachable. That
// becomes nil, leaving callers one test for every kind of unusable reference. The caller owns the
// result.
OpenRTM::InPortCdr_ptr narrowInPort(CORBA::Object_ptr object) {
  if (CORBA::is_nil(object)) return OpenRTM::InPortCdr::_nil();
  try {
    return OpenRTM::InPortCdr::_narrow(object);
  } catch (const CORBA::Exception&) {
    return OpenRTM::InPortCdr::_nil();
  }
}

OpenRTM::InPortCdr_ptr publishedInPort(const SDOPackage::NVList& properties) {
  // The IOR string is tried first. An IOR that parses but narrows to nil also falls through to the
  // object reference below.
  const std::string ior = stringEntry(properties, "dataport.corba_cdr.inport_ior");
  if (!ior.empty()) {
    try {
      CORBA::Object_var object = OrbRuntime::instance().orb()->string_to_object(ior.c_str());
      OpenRTM::InPortCdr_var inport = narrowInPort(object.in());
      if (!CORBA::is_nil(inport.in())) return inport._retn();
    } catch (const CORBA::Exception&) {
      // A malformed IOR: fall back to the object reference.
    }
  }
  CORBA::Object_var object = objectEntry(properties, "dataport.corba_cdr.inport_ref");
  return narrowInPort(object.in());
}

}  // namespace

OutPortConnections::OutPortConnections(const std::string& portName, const std::string& dataType)
    : rtclog(portName.c_str()) {
  // These entries state the same limits that publish() and subscribe() enforce, so a change to
  // either side needs the other.
  m_portProperties.setProperty("port.port_type", "DataOutPort");
  m_portProperties.setProperty("dataport.data_type", dataType);
  m_portProperties.setProperty("dataport.subscription_type", "flush,new");
  m_portProperties.setProperty("dataport.dataflow_type", "push");
  m_portProperties.setProperty("dataport.interface_type", "corba_cdr");
}

void OutPortConnections::setLogName(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  rtclog.setName(name.c_str());
}

ReturnCode_t OutPortConnections::publish(ConnectorProfile& profile,
                                         const coil::Properties& options) {
  // The type must be given as push: an empty one is refused here, whereas subscribe() accepts an
  // empty subscription type.
  const std::string dataflow = normalized(options.getProperty("dataflow_type"));
  if (dataflow == "push") return RTC_OK;
  RTC_ERROR(("connection %s: dataflow type \"%s\" is not supported (push only)",
             profile.connector_id.in(), dataflow.c_str()));
  return BAD_PARAMETER;
}

ReturnCode_t OutPortConnections::subscribe(const ConnectorProfile& profile,
                                           const coil::Properties& options) {
  // The consumer is filled in completely before it joins the list, so a failed check leaves an
  // earlier connection with the same id untouched.
  auto consumer = std::make_shared<Consumer>();
  consumer->id = profile.connector_id.in();
  const char* id = consumer->id.c_str();
  if (!parseByteOrder(options, consumer->littleEndian)) {
    RTC_ERROR(("connection %s: byte order \"%s\" is neither little nor big", id,
               options.getProperty("serializer.cdr.endian").c_str()));
    return UNSUPPORTED;
  }
  const std::string interfaceType = normalized(options.getProperty("interface_type"));
  if (interfaceType != "corba_cdr") {
    RTC_ERROR(("connection %s: interface type \"%s\" is not supported (corba_cdr only)", id,
               interfaceType.c_str()));
    return BAD_PARAMETER;
  }
  // The type is checked but not stored: flush and new both lead to the same direct call in send().
  const std::string subscription = normalized(options.getProperty("subscription_type"));
  if (!subscription.empty() && subscription != "flush" && subscription != "new") {
    RTC_ERROR(("connection %s: subscription type \"%s\" is not supported (flush, new)", id,
               subscription.c_str()));
    return RTC_ERROR;
  }
  // This may involve remote calls, so it runs before m_mutex is taken; otherwise a slow peer would
  // hold up send() and release().
  consumer->inport = publishedInPort(profile.properties);
  if (CORBA::is_nil(consumer->inport.in())) {
    RTC_ERROR(("connection %s: the receiver published no usable InPortCdr object", id));
    return BAD_PARAMETER;
  }
  // The receiver checks its own buffer options; unreadable ones here only
  // mean that it may wait for the default time.
  BufferOptions receiverBuffer;
  std::string ignored;
  if (!parseBufferOptions(options, 1, receiverBuffer, ignored) ||
      receiverBuffer.fullPolicy == FullPolicy::Block) {
    consumer->receiverWait = receiverBuffer.writeTimeout;
  }

  // Subscribing again under a known id replaces the old consumer instead of sending each sample
  // twice.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_consumers.erase(std::remove_if(m_consumers.begin(), m_consumers.end(),
                                   [&](const std::shared_ptr<Consumer>& existing) {
                                     return existing->id == consumer->id;
                                   }),
                    m_consumers.end());
  m_consumers.push_back(consumer);
  return RTC_OK;
}

void OutPortConnections::release(const std::string& connectorId) {
  // A send() already under way holds its own shared pointers, so it may still call this receiver
  // once after the removal.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_consumers.erase(std::remove_if(m_consumers.begin(), m_consumers.end(),
                                   [&](const std::shared_ptr<Consumer>& existing) {
                                     return existing->id == connectorId;
                                   }),
                    m_consumers.end());
}

std::vector<std::shared_ptr<OutPortConnections::Consumer>> OutPortConnections::consumers() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A copy, so that send() can make its remote calls without holding m_mutex.
  return m_consumers;
}

// REQUIRES: m_sendMutex held. The result points into m_buffers and lasts until the next call for
// the same byte order or until trimBuffers() drops it.
const cdrMemoryStream& OutPortConnections::encoded(const Encoder& encode, bool littleEndian) {
  EncodeBuffer& buffer = m_buffers[littleEndian ? 1 : 0];
  if (buffer.stream) {
    // Rewinding reuses the memory of earlier samples instead of allocating for each write.
    buffer.stream->rewindPtrs();
  } else {
    buffer.stream.reset(new cdrMemoryStream);
    if (buffer.stream->TCS_C() != nullptr) {
      // The stream keeps only a raw pointer to this code set, so the two are kept together and
      // dropped together.
      buffer.codeSet.reset(new PassThroughCharCodeSet(*buffer.stream->TCS_C()));
      buffer.stream->TCS_C(buffer.codeSet.get());
    }
  }
  // The argument is the wanted byte order, not whether to swap; the stream compares it with the
  // host's own.
  buffer.stream->setByteSwapFlag(littleEndian);
  encode(*buffer.stream);
  return *buffer.stream;
}

void OutPortConnections::trimBuffers(const cdrMemoryStream* const (&used)[2]) {
  for (int order = 0; order < 2; ++order) {
    EncodeBuffer& buffer = m_buffers[order];
    if (!buffer.stream) continue;
    const std::size_t size = used[order] ? buffer.stream->bufSize() : 0;
    // capacity is the largest sample since the stream was created. After one of 1,000,000 octets,
    // a sample of 300,000 keeps the stream, but one of 200,000 is below the 250,000 limit and
    // frees it.
    buffer.capacity = std::max(buffer.capacity, size);
    // Not kept at many times the size of the samples, nor for a byte order
    // no connection uses any more.
    if (size == 0 || size < buffer.capacity / 4) {
      buffer.stream.reset();
      buffer.codeSet.reset();
      buffer.capacity = 0;
    }
  }
}

bool OutPortConnections::send(const Encoder& encode, std::vector<std::string>& lost) {
  std::lock_guard<std::mutex> sending(m_sendMutex);
  const std::vector<std::shared_ptr<Consumer>> targets = consumers();
  if (targets.empty()) {
    RTC_DEBUG_STR("write without a connection");
    return false;
  }

  // All encoding comes before the first put(), so a sample that cannot be marshalled reaches no
  // receiver. Two little-endian targets and one big-endian target cost two encodings, not three.
  const cdrMemoryStream* encodedIn[2] = {nullptr, nullptr};
  std::size_t size = 0;
  try {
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

  bool accepted = true;
  for (const auto& target : targets) {
    const cdrMemoryStream& stream = *encodedIn[target->littleEndian ? 1 : 0];
    // The final false leaves ownership with the stream: the sequence only borrows its memory, so
    // trimBuffers() must wait until after the loop.
    OpenRTM::CdrData data(stream.bufSize(), stream.bufSize(),
                          static_cast<CORBA::Octet*>(stream.bufPtr()), false);
    // Set anew for each call because the limit depends on this sample's size.
    omniORB::setClientCallTimeout(target->inport.in(), callTimeoutMs(size, target->receiverWait));
    try {
      const OpenRTM::PortStatus status = target->inport->put(data);
      if (status != OpenRTM::PORT_OK) {
        RTC_WARN(("connection %s: the receiver refused a sample of %zu octets: %s",
                  target->id.c_str(), size, statusName(status)));
        accepted = false;
      }
    } catch (const CORBA::SystemException& e) {
      RTC_WARN(("connection %s: the receiver is gone (%s); dropping the connection",
                target->id.c_str(), e._name()));
      // The consumer stays in the list until release() is called; here its id is only handed to
      // the caller. The loop goes on, so one failed receiver does not keep the sample from the
      // rest.
      lost.push_back(target->id);
      accepted = false;
    }
  }
  trimBuffers(encodedIn);
  return accepted;
}

}  // namespace detail
}  // namespace RTC
