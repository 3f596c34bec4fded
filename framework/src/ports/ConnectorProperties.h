// Reading and writing the name/value properties of port and connector
// profiles, and the connection options a data port derives from them.
//
// Values are string anys on the wire; entries of any other type are skipped
// when reading. Free functions, no shared state.
#ifndef FRAMEWORK_PORTS_CONNECTORPROPERTIES_H
#define FRAMEWORK_PORTS_CONNECTORPROPERTIES_H

#include <coil/Properties.h>
#include <rtm/idl/RTCSkel.h>

#include <string>

#include "orb/NVListConversion.h"
#include "ports/SampleBuffer.h"

namespace RTC {
namespace detail {

/// The string-valued entries of `list`.
coil::Properties toProperties(const SDOPackage::NVList& list);

void appendString(SDOPackage::NVList& list, const char* name, const std::string& value);
void appendObject(SDOPackage::NVList& list, const char* name, CORBA::Object_ptr object);
bool hasEntry(const SDOPackage::NVList& list, const char* name);
/// The string value of `name`, or "" when it is missing or not a string.
std::string stringEntry(const SDOPackage::NVList& list, const char* name);
/// The object value of `name` (duplicated), or nil.
CORBA::Object_ptr objectEntry(const SDOPackage::NVList& list, const char* name);

/// Trimmed and lower-cased, the form option values are compared in.
std::string normalized(const std::string& value);

/// A port's view of one connection: the connector's "dataport.*" keys,
/// overridden by its "dataport.<direction>.*" keys ("inport" or "outport"),
/// with the "dataport." prefix removed ("dataflow_type", "buffer.length"...).
/// A missing dataflow_type, interface_type or subscription_type defaults to
/// push, corba_cdr and flush. (The port's own properties list what it can do,
/// not what a connection uses, so they take no part.)
coil::Properties connectionOptions(const SDOPackage::NVList& connectorProperties,
                                   const std::string& direction);

/// The byte order from "serializer.cdr.endian": little when absent, else the
/// first comma-separated item, which must be "little" or "big". False on any
/// other value.
bool parseByteOrder(const coil::Properties& options, bool& littleEndian);

/// Whether a connection may only lower a port's own buffer limits (a receive
/// buffer, which peers fill) or set them as it likes (a sender's own).
enum class BufferBounds { LowerOnly, Free };

/// "buffer.length" and "buffer.max_bytes" (positive integers; `local`'s
/// length and maxBytes when absent, and with LowerOnly at most those),
/// "buffer.write.full_policy" (overwrite | do_nothing | block, default
/// refuse) and "buffer.write.timeout" (seconds, 0 to 3600, default 1.0).
/// False with `error` naming the bad key and value.
bool parseBufferOptions(const coil::Properties& options, const BufferOptions& local,
                        BufferBounds bounds, BufferOptions& buffer, std::string& error);

/// A non-negative integer option; `value` keeps `fallback` when the key is
/// absent or empty. False when present but not such an integer.
bool parseCount(const coil::Properties& options, const std::string& key, std::size_t fallback,
                std::size_t& value);

}  // namespace detail
}  // namespace RTC

#endif
