// Base64Codec on arbitrary input: decode of any text stays inside its array
// and within the size bound; encode then decode gives the bytes back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Base64Codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0x7FFFFFFF) {
    return 0;
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  Base64Codec codec;
  const char* decoded = codec.decode(text.c_str());
  const std::size_t n = std::strlen(text.c_str());
  if (codec.length > 3 * ((n + 3) / 4) || decoded[codec.length] != '\0') {
    std::abort();
  }

  Base64Codec roundTrip;
  const char* encoded = roundTrip.encode(text.data(), static_cast<std::int32_t>(size));
  if (std::strlen(encoded) != 4 * ((size + 2) / 3) || roundTrip.length != size) {
    std::abort();
  }
  const char* back = roundTrip.decode(encoded);
  if (roundTrip.length != size || std::memcmp(back, text.data(), size) != 0) {
    std::abort();
  }
  return 0;
}
