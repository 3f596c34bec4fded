#include "Base64Codec.h"

#include <cstring>
#include <stdexcept>

namespace {

// Positions 0..63 are the six-bit values; position 64 is the pad character.
const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
const std::int32_t padPosition = 64;

// Set in a shifted entry of '=' so that one test spots a pad in a group.
const std::uint32_t padFlag = 0x80000000u;

// Lookup tables for decode, filled once from indexOf so that every byte gets
// the answer of the linear scan.
struct DecodeTables {
  // indexOf of every byte.
  std::int8_t position[256];
  // The bits that a byte at each place of a group gives to the group's three
  // output bytes, laid out as b0 | b1 << 8 | b2 << 16; padFlag for '='.
  std::uint32_t shifted[4][256];
};

DecodeTables makeDecodeTables() {
  DecodeTables tables;
  for (int byte = 0; byte < 256; ++byte) {
    const std::int32_t position = Base64Codec::indexOf(static_cast<char>(byte));
    tables.position[byte] = static_cast<std::int8_t>(position);
    // A character outside the alphabet (-1) has all six bits set.
    const std::uint32_t bits = static_cast<std::uint32_t>(position) & 0x3Fu;
    const std::uint32_t contributions[4] = {
        bits << 2,                                         // b0 bits 7..2
        (bits >> 4) | ((bits & 0x0Fu) << 4) << 8,          // b0 bits 1..0, b1 bits 7..4
        ((bits >> 2) << 8) | ((bits & 0x03u) << 6) << 16,  // b1 bits 3..0, b2 bits 7..6
        bits << 16};                                       // b2 bits 5..0
    for (int place = 0; place < 4; ++place) {
      tables.shifted[place][byte] = position == padPosition ? padFlag : contributions[place];
    }
  }
  return tables;
}

// The three output bytes of the group of four characters at `in`, with
// padFlag set when one of them is '='.
inline std::uint32_t groupBits(const DecodeTables& tables, const unsigned char* in) {
  return tables.shifted[0][in[0]] | tables.shifted[1][in[1]] | tables.shifted[2][in[2]] |
         tables.shifted[3][in[3]];
}

// Writes the group's three bytes and a zero byte after them (not part of the
// result). REQUIRES: four bytes of room at `out`.
inline void storeGroup(unsigned char* out, std::uint32_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(out, &word, 4);
#else
  out[0] = static_cast<unsigned char>(word);
  out[1] = static_cast<unsigned char>(word >> 8);
  out[2] = static_cast<unsigned char>(word >> 16);
  out[3] = 0;
#endif
}

const DecodeTables& decodeTables() {
  static const DecodeTables tables = makeDecodeTables();
  return tables;
}

}  // namespace

Base64Codec::Base64Codec() : length(0), buffer(nullptr) {}

Base64Codec::~Base64Codec() { delete[] buffer; }

void Base64Codec::replaceBuffer(char* result, std::size_t resultLength) {
  delete[] buffer;
  buffer = result;
  length = static_cast<std::uint32_t>(resultLength);
}

std::int32_t Base64Codec::indexOf(char c) {
  for (std::int32_t position = 0; alphabet[position] != '\0'; ++position) {
    if (alphabet[position] == c) {
      return position;
    }
  }
  return -1;
}

char* Base64Codec::decode(const char* text) {
  const std::size_t n = text == nullptr ? 0 : std::strlen(text);
  // floor(3n / 4) + 4: room for ceil(n / 4) groups of three bytes and the NUL.
  // The previous result is released only afterwards: `text` may be part of it.
  char* result = new char[static_cast<std::size_t>(static_cast<double>(n) / 4.0 * 3.0) + 4];

  const DecodeTables& tables = decodeTables();
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
  unsigned char* out = reinterpret_cast<unsigned char*>(result);
  std::size_t i = 0;
  std::size_t o = 0;
  // The six-bit values of the group places; a place keeps its value until a
  // later group of this call writes it ('=' writes nothing).
  std::uint32_t slot[4] = {0, 0, 0, 0};
  bool slotsInText = false;  // the last group was regular: slot[] is stale

  while (i < n) {
    // Regular groups (four characters, no '='): every place is written and
    // the group yields three bytes. Two at a time while eight characters are
    // left; the array has room for the byte written past each group.
    while (n - i >= 8) {
      const std::uint32_t first = groupBits(tables, in + i);
      const std::uint32_t second = groupBits(tables, in + i + 4);
      if (((first | second) & padFlag) != 0) {
        break;
      }
      storeGroup(out + o, first);
      storeGroup(out + o + 3, second);
      o += 6;
      i += 8;
      slotsInText = true;
    }
    while (n - i >= 4) {
      const std::uint32_t word = groupBits(tables, in + i);
      if ((word & padFlag) != 0) {
        break;
      }
      storeGroup(out + o, word);
      o += 3;
      i += 4;
      slotsInText = true;
    }
    if (i >= n) {
      break;
    }
    if (slotsInText) {
      for (std::size_t place = 0; place < 4; ++place) {
        slot[place] = static_cast<std::uint32_t>(tables.position[in[i - 4 + place]]) & 0x3Fu;
      }
      slotsInText = false;
    }

    // An irregular group: it holds '=' or is the short final group.
    int count = 3;
    for (std::size_t place = 0; place < 4 && i + place < n; ++place) {
      const std::int32_t position = tables.position[in[i + place]];
      if (position == padPosition) {
        --count;
      } else {
        slot[place] = static_cast<std::uint32_t>(position) & 0x3Fu;
      }
    }
    const unsigned char bytes[3] = {
        static_cast<unsigned char>(((slot[0] << 2) & 0xFCu) | ((slot[1] >> 4) & 0x03u)),
        static_cast<unsigned char>(((slot[1] << 4) & 0xF0u) | ((slot[2] >> 2) & 0x0Fu)),
        static_cast<unsigned char>(((slot[2] << 6) & 0xC0u) | (slot[3] & 0x3Fu))};
    // Four '=' give a count of -1: the group yields nothing.
    for (int k = 0; k < count; ++k) {
      out[o++] = bytes[k];
    }
    i += 4;
  }

  out[o] = '\0';
  replaceBuffer(result, o);
  return buffer;
}

char* Base64Codec::encode(const char* data, std::int32_t count) {
  if (count < -1) {
    throw std::invalid_argument("Base64Codec::encode: count below -1");
  }
  if (data == nullptr && count != 0) {
    throw std::invalid_argument("Base64Codec::encode: null data with a non-zero count");
  }
  const std::size_t n = count == -1 ? std::strlen(data) : static_cast<std::size_t>(count);
  // floor(3n / 2) + 32, all zero, so the text is followed by NUL bytes.
  // The previous result is released only afterwards: `data` may be part of it.
  char* result = new char[static_cast<std::size_t>(static_cast<double>(n) * 1.5) + 32]();

  const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
  char* out = result;
  const std::size_t whole = n - n % 3;
  std::size_t i = 0;
  for (; i < whole; i += 3) {
    const unsigned b0 = in[i];
    const unsigned b1 = in[i + 1];
    const unsigned b2 = in[i + 2];
    *out++ = alphabet[b0 >> 2];
    *out++ = alphabet[((b0 & 0x03u) << 4) | (b1 >> 4)];
    *out++ = alphabet[((b1 & 0x0Fu) << 2) | (b2 >> 6)];
    *out++ = alphabet[b2 & 0x3Fu];
  }
  if (n % 3 == 1) {
    const unsigned b0 = in[i];
    *out++ = alphabet[b0 >> 2];
    *out++ = alphabet[(b0 & 0x03u) << 4];
    *out++ = '=';
    *out++ = '=';
  } else if (n % 3 == 2) {
    const unsigned b0 = in[i];
    const unsigned b1 = in[i + 1];
    *out++ = alphabet[b0 >> 2];
    *out++ = alphabet[((b0 & 0x03u) << 4) | (b1 >> 4)];
    *out++ = alphabet[(b1 & 0x0Fu) << 2];
    *out++ = '=';
  }
  replaceBuffer(result, n);
  return buffer;
}
