/*
 * Translates between CORBA name/value lists and coil properties, and turns option text into
 * checked values. A data port first calls connectionOptions() to merge the connector's keys into
 * one set, then passes that set to the parse functions. These compare text through normalized(),
 * so case and outer spaces do not matter, and report bad input by returning false instead of
 * throwing.
 */
#include "ports/ConnectorProperties.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace RTC {
namespace detail {

namespace {

const char kDataPortPrefix[] = "dataport.";
// Longer waits would hold a writer far beyond its call timeout.
const double kLongestWriteTimeout = 3600.0;

// The whole text must be a number: "1.5" passes, while "2s" leaves a rest and fails. strtod() also
// accepts "nan" and "inf", which the isfinite() test refuses. `seconds` may have been overwritten
// even when the result is false.
bool parseSeconds(const std::string& text, double& seconds) {
  const std::string value = normalized(text);
  if (value.empty()) return false;
  char* end = nullptr;
  // strtod() sets errno on a range error but does not clear it, so a value left by an earlier call
  // would reject a good number.
  errno = 0;
  seconds = std::strtod(value.c_str(), &end);
  return errno == 0 && *end == '\0' && std::isfinite(seconds) && seconds >= 0.0 &&
         seconds <= kLongestWriteTimeout;
}

}  // namespace

coil::Properties toProperties(const SDOPackage::NVList& list) {
  coil::Properties properties;
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    const char* value = nullptr;
    // The extracted pointer still belongs to the any, so it must not be freed here.
    if (list[i].value >>= value) properties.setProperty(list[i].name.in(), value);
  }
  return properties;
}

void appendString(SDOPackage::NVList& list, const char* name, const std::string& value) {
  const CORBA::ULong index = list.length();
  // The list has to grow before the new slot is written: with two entries, index is 2 and the
  // length becomes 3.
  list.length(index + 1);
  list[index].name = name;
  list[index].value <<= value.c_str();
}

void appendObject(SDOPackage::NVList& list, const char* name, CORBA::Object_ptr object) {
  const CORBA::ULong index = list.length();
  list.length(index + 1);
  list[index].name = name;
  list[index].value <<= object;
}

bool hasEntry(const SDOPackage::NVList& list, const char* name) {
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    if (std::strcmp(list[i].name.in(), name) == 0) return true;
  }
  return false;
}

std::string stringEntry(const SDOPackage::NVList& list, const char* name) {
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    const char* value = nullptr;
    // An entry with the right name but another type does not end the search; a later string entry
    // of the same name is still found.
    if (std::strcmp(list[i].name.in(), name) == 0 && (list[i].value >>= value)) return value;
  }
  return "";
}

CORBA::Object_ptr objectEntry(const SDOPackage::NVList& list, const char* name) {
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    CORBA::Object_ptr object = CORBA::Object::_nil();
    // to_object accepts a reference to any interface and gives the caller a reference of its own,
    // which the caller must release.
    if (std::strcmp(list[i].name.in(), name) == 0 &&
        (list[i].value >>= CORBA::Any::to_object(object))) {
      return object;
    }
  }
  return CORBA::Object::_nil();
}

std::string normalized(const std::string& value) {
  const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  // The casts to unsigned char matter because isspace() and tolower() are undefined for negative
  // char values. For a text of spaces only, begin ends up behind end, and the comparison below
  // turns that into an empty result.
  auto begin = std::find_if_not(value.begin(), value.end(), isSpace);
  auto end = std::find_if_not(value.rbegin(), value.rend(), isSpace).base();
  std::string result = begin < end ? std::string(begin, end) : std::string();
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

coil::Properties connectionOptions(const SDOPackage::NVList& connectorProperties,
                                   const std::string& direction) {
  const coil::Properties connector = toProperties(connectorProperties);
  coil::Properties options;
  options.setDefault("dataflow_type", "push");
  options.setDefault("interface_type", "corba_cdr");
  options.setDefault("subscription_type", "flush");
  // The order of the merges sets the precedence, with the defaults lowest. If
  // "dataport.buffer.length" is 8 and "dataport.inport.buffer.length" is 4, the inport gets 4.
  options << connector.getNode("dataport");
  options << connector.getNode(std::string(kDataPortPrefix) + direction);
  return options;
}

bool parseByteOrder(const coil::Properties& options, bool& littleEndian) {
  littleEndian = true;
  if (!options.hasKey("serializer.cdr.endian")) return true;
  const std::string value = options.getProperty("serializer.cdr.endian");
  // Without a comma find() returns npos and substr() keeps the whole text; "Big,little" yields
  // "big". A key that is present but empty matches neither name and is refused.
  const std::string first = normalized(value.substr(0, value.find(',')));
  if (first == "little") return true;
  if (first == "big") {
    littleEndian = false;
    return true;
  }
  return false;
}

bool parseCount(const coil::Properties& options, const std::string& key, std::size_t fallback,
                std::size_t& value) {
  value = fallback;
  const std::string text = normalized(options.getProperty(key));
  if (text.empty()) return true;
  // strtoull() would accept "-1" and wrap it to a huge number, so anything but digits is refused
  // first, including "+5" and "1.5".
  if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return false;
  }
  errno = 0;
  const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
  // A number too large for unsigned long long sets ERANGE; `value` then still holds the fallback.
  if (errno != 0) return false;
  value = static_cast<std::size_t>(parsed);
  return true;
}

bool parseBufferOptions(const coil::Properties& options, const BufferOptions& local,
                        BufferBounds bounds, BufferOptions& buffer, std::string& error) {
  buffer = BufferOptions();
  // parseCount() accepts "0", so zero needs its own test; that test also covers a zero that came
  // from `local`.
  if (!parseCount(options, "buffer.length", local.length, buffer.length) || buffer.length == 0) {
    error =
        "buffer.length \"" + options.getProperty("buffer.length") + "\" is not a positive integer";
    return false;
  }

  if (!parseCount(options, "buffer.max_bytes", local.maxBytes, buffer.maxBytes) ||
      buffer.maxBytes == 0) {
    error = "buffer.max_bytes \"" + options.getProperty("buffer.max_bytes") +
            "\" is not a positive integer";
    return false;
  }
  if (bounds == BufferBounds::LowerOnly) {
    // A request above the local limit is lowered without an error: with a local length of 64, a
    // request for 1000 gives 64 and one for 8 gives 8.
    buffer.length = std::min(buffer.length, local.length);
    buffer.maxBytes = std::min(buffer.maxBytes, local.maxBytes);
  }

  const std::string policy = normalized(options.getProperty("buffer.write.full_policy"));
  if (policy.empty() || policy == "do_nothing") {
    buffer.fullPolicy = FullPolicy::Refuse;
  } else if (policy == "overwrite") {
    buffer.fullPolicy = FullPolicy::Overwrite;
  } else if (policy == "block") {
    buffer.fullPolicy = FullPolicy::Block;
  } else {
    error = "buffer.write.full_policy \"" + options.getProperty("buffer.write.full_policy") +
            "\" is not overwrite, do_nothing or block";
    return false;
  }

  if (options.hasKey("buffer.write.timeout")) {
    double seconds = 0.0;
    if (!parseSeconds(options.getProperty("buffer.write.timeout"), seconds)) {
      error = "buffer.write.timeout \"" + options.getProperty("buffer.write.timeout") +
              "\" is not a number of seconds from 0 to 3600";
      return false;
    }
    // The cast drops fractions of a millisecond: 1.5 becomes 1500 ms and 0.0005 becomes 0, which
    // is a valid timeout. Without the key, the default from BufferOptions stays.
    buffer.writeTimeout = std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
  }
  return true;
}

}  // namespace detail
}  // namespace RTC
