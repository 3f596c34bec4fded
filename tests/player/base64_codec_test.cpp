/*
 * Checks Base64Codec in both directions, against hand-worked tables and against a second decoder
 * written here for clarity. encode and decode both return a pointer into the codec and set
 * `length`, which counts raw bytes in either direction, not characters of text. The edge-case
 * table first proves referenceDecode against known bytes; the randomized test at the end then
 * relies on it for texts whose answer nobody has written down. A later call on the same codec
 * replaces the array, so results that must outlive it are copied first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Base64Codec.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Copies the bytes out by count rather than up to a NUL, since decoded data may hold zero bytes,
// as in "Q", which gives 40 00 00.
Bytes resultOf(const char* result, std::uint32_t length) {
  return Bytes(reinterpret_cast<const unsigned char*>(result),
               reinterpret_cast<const unsigned char*>(result) + length);
}

// The decoding steps written out one by one: the alphabet searched character
// by character, signed slots kept across groups, '=' lowering the count.
Bytes referenceDecode(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  // The length stops at the first NUL, so the nine-character "QUJD\0QUJD" counts as 4.
  const std::size_t n = std::strlen(text.c_str());
  Bytes out;
  // Declared outside the loop because a group that sets fewer than four slots reuses the rest. In
  // "QUJDRA" the second group sets R=17 and A=0 and keeps J=9 and D=3, which gives 44 02 43.
  std::int8_t slot[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < n; i += 4) {
    // Each '=' takes one byte off wherever it stands. Four of them bring the count to -1, and the
    // signed comparison in the output loop then writes nothing.
    int count = 3;
    for (std::size_t j = 0; j < 4 && i + j < n; ++j) {
      // Position 64 is the '=' at the end of the alphabet. It leaves its slot untouched: "=QUJ"
      // decodes with slots 0, 16, 20, 9 and a count of 2, giving 01 05.
      const std::size_t position = alphabet.find(text[i + j]);
      if (position == 64) {
        --count;
      } else {
        slot[j] = position == std::string::npos ? -1 : static_cast<std::int8_t>(position);
      }
    }
    // Only the low six bits of a slot reach the output.
    unsigned s[4];
    for (int j = 0; j < 4; ++j) {
      // The mask turns the -1 of an unknown character into 63, the same value as '/'.
      s[j] = static_cast<unsigned char>(slot[j]) & 0x3Fu;
    }
    const unsigned char b[3] = {
        static_cast<unsigned char>(((s[0] << 2) & 0xFC) | ((s[1] >> 4) & 0x03)),
        static_cast<unsigned char>(((s[1] << 4) & 0xF0) | ((s[2] >> 2) & 0x0F)),
        static_cast<unsigned char>(((s[2] << 6) & 0xC0) | (s[3] & 0x3F))};
    for (int k = 0; k < count; ++k) {
      out.push_back(b[k]);
    }
  }
  return out;
}

struct DecodeCase {
  const char* name;
  // A std::string, so that a case can carry text beyond an embedded NUL.
  std::string text;
  Bytes bytes;
};

TEST(Base64Codec, DecodesEdgeCases) {
  const DecodeCase cases[] = {
      // canonical text
      {"empty", "", {}},
      {"one group", "QUJD", {0x41, 0x42, 0x43}},
      {"two pads", "QUJDRA==", {0x41, 0x42, 0x43, 0x44}},
      {"one pad", "QUJDREU=", {0x41, 0x42, 0x43, 0x44, 0x45}},
      {"rfc vector", "Zm9vYmFy", {'f', 'o', 'o', 'b', 'a', 'r'}},
      // padding anywhere
      {"pad continues", "Zg==Zg==", {0x66, 0x66}},
      {"low bits before pad ignored", "QR==", {0x41}},
      {"lone pad group keeps slots", "QUJD=", {0x41, 0x42, 0x43, 0x41, 0x42}},
      {"pad first in group", "=QUJ", {0x01, 0x05}},
      {"three pads last", "A===", {}},
      {"three pads first", "===A", {}},
      {"three pads around", "=A==", {}},
      {"three pads split", "==A=", {}},
      {"four pads", "====", {}},
      {"four pads after a group", "QUJD====", {0x41, 0x42, 0x43}},
      {"four pads before a group", "====QUJD", {0x41, 0x42, 0x43}},
      // characters outside the alphabet count as 63 and take a place
      {"line feed between groups",
       "QUJD\nQUJD",
       {0x41, 0x42, 0x43, 0xFD, 0x05, 0x09, 0x0D, 0x05, 0x09}},
      {"bytes above 0x7F", "\xC1\xFF\x80\xE9", {0xFF, 0xFF, 0xFF}},
      {"blank like slash", " ///", {0xFF, 0xFF, 0xFF}},
      // short final groups
      {"short group after a group", "QUJDRA", {0x41, 0x42, 0x43, 0x44, 0x02, 0x43}},
      {"single character", "Q", {0x40, 0x00, 0x00}},
      {"two characters", "QQ", {0x41, 0x00, 0x00}},
      // only the text before the first NUL
      {"stops at NUL", std::string("QUJD\0QUJD", 9), {0x41, 0x42, 0x43}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Base64Codec codec;
    const char* result = codec.decode(c.text.c_str());
    EXPECT_EQ(resultOf(result, codec.length), c.bytes);
    EXPECT_EQ(result[codec.length], '\0');
    // Holds the reference to the same expected bytes, so that a later disagreement with it points
    // at the codec.
    EXPECT_EQ(referenceDecode(c.text), c.bytes);
  }
}

TEST(Base64Codec, EncodesEdgeCases) {
  struct EncodeCase {
    const char* name;
    std::string bytes;
    std::int32_t count;
    const char* text;
    std::uint32_t length;
  };
  // `length` is the number of input bytes taken: "ab" becomes four characters but reports 2. A
  // count of -1 measures the input up to its first NUL, so "ab\0cd" also reports 2.
  const EncodeCase cases[] = {
      {"three bytes", "abc", 3, "YWJj", 3},
      {"two bytes", "ab", 2, "YWI=", 2},
      {"one byte", "a", 1, "YQ==", 1},
      {"rfc vector", "foobar", 6, "Zm9vYmFy", 6},
      {"all bits", "\xFF\xFF\xFF", 3, "////", 3},
      {"NUL inside with a count", std::string("\0a", 2), 2, "AGE=", 2},
      {"-1 stops at NUL", std::string("ab\0cd", 5), -1, "YWI=", 2},
      {"-1 on empty text", "", -1, "", 0},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Base64Codec codec;
    const char* result = codec.encode(c.bytes.c_str(), c.count);
    EXPECT_STREQ(result, c.text);
    EXPECT_EQ(codec.length, c.length);
  }
}

TEST(Base64Codec, EncodesNothingIntoZeroedArray) {
  Base64Codec codec;
  const char* result = codec.encode("", 0);
  EXPECT_EQ(codec.length, 0u);
  // The array of zero input bytes has 32 bytes, all zero.
  EXPECT_EQ(std::string(result, 32), std::string(32, '\0'));
}

TEST(Base64Codec, StartsEmpty) {
  Base64Codec codec;
  EXPECT_EQ(codec.length, 0u);
}

// `before` is read again after both throws, so a rejected call must leave the array in place as
// well as its contents and `length`.
TEST(Base64Codec, RejectsBadEncodeArgumentsKeepingResult) {
  Base64Codec codec;
  const char* before = codec.encode("abc", 3);
  EXPECT_THROW(codec.encode("abc", -2), std::invalid_argument);
  EXPECT_THROW(codec.encode(nullptr, 3), std::invalid_argument);
  EXPECT_STREQ(before, "YWJj");
  EXPECT_EQ(codec.length, 3u);
}

TEST(Base64Codec, DecodesNullAsEmpty) {
  Base64Codec codec;
  // Leaves a length of 3 behind, so the zero below shows that decoding null resets it.
  codec.encode("abc", 3);
  const char* result = codec.decode(nullptr);
  EXPECT_EQ(codec.length, 0u);
  EXPECT_EQ(result[0], '\0');
}

TEST(Base64Codec, IndexOfFindsAlphabetPositions) {
  const struct {
    char c;
    std::int32_t position;
  } cases[] = {{'A', 0},  {'Z', 25}, {'a', 26},  {'z', 51},    {'0', 52},
               {'9', 61}, {'+', 62}, {'/', 63},  {'=', 64},    {'\0', -1},
               {'-', -1}, {'_', -1}, {'\n', -1}, {'\xC1', -1}, {'\xFF', -1}};
  for (const auto& c : cases) {
    // Goes through unsigned char so that '\xC1' is traced as 193, also where char is signed.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
    EXPECT_EQ(Base64Codec::indexOf(c.c), c.position);
  }
}

TEST(Base64Codec, RoundTripsEveryLengthUpTo300) {
  // A fixed seed gives the same bytes on every run, so a failing length can be reproduced.
  std::mt19937 random(300);
  for (int n = 0; n <= 300; ++n) {
    SCOPED_TRACE(n);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    for (char& b : bytes) {
      b = static_cast<char>(random() & 0xFF);
    }
    Base64Codec encoder;
    const std::string text = encoder.encode(bytes.data(), n);
    EXPECT_EQ(encoder.length, static_cast<std::uint32_t>(n));
    // Each started group of three bytes takes four characters: n = 4 gives (4 + 2) / 3 = 2 groups,
    // thus 8, and n = 0 gives 0.
    ASSERT_EQ(text.size(), static_cast<std::size_t>(4 * ((n + 2) / 3)));
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);

    Base64Codec decoder;
    const char* decoded = decoder.decode(text.c_str());
    // Must hold before the next line reads that many bytes from the result.
    ASSERT_EQ(decoder.length, static_cast<std::uint32_t>(n));
    EXPECT_EQ(std::string(decoded, decoder.length), bytes);
  }
}

TEST(Base64Codec, DecodesItsOwnEncodedText) {
  // The input lies in the array that the call replaces.
  Base64Codec codec;
  // Freeing or overwriting the old array before the input has been read to its end would spoil
  // this result.
  const char* decoded = codec.decode(codec.encode("speech", 6));
  EXPECT_EQ(std::string(decoded, codec.length), "speech");
  const char* encoded =
      codec.encode(codec.decode("c3BlZWNo"), static_cast<std::int32_t>(codec.length));
  EXPECT_STREQ(encoded, "c3BlZWNo");
}

// Texts that exercise every irregular case: random mixes of alphabet, pad,
// blanks, line breaks and high bytes, and canonical texts of all sizes with
// a few such characters inserted, replaced or cut off.
TEST(Base64Codec, DecodesLikeStepByStepRendering) {
  // The pad is repeated to make it more frequent than any other character. No NUL is in the pool,
  // so each text is decoded over its full size.
  const std::string pool =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
      "=====\n\r \t-_.\x80\xC3\xFF";
  std::mt19937 random(4648);
  auto pick = [&](std::size_t bound) { return static_cast<std::size_t>(random() % bound); };
  // One codec serves all rounds, so slots or a length left over from an earlier, longer text would
  // show up as a mismatch.
  Base64Codec codec;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    if (round % 2 == 0) {
      const std::size_t n = pick(40);
      for (std::size_t k = 0; k < n; ++k) {
        text += pool[pick(pool.size())];
      }
    } else {
      // Rounds 1, 11, 21 and so on take up to 2999 bytes, the other odd rounds up to 59.
      std::string bytes(pick(round % 10 == 1 ? 3000 : 60), '\0');
      for (char& b : bytes) {
        b = static_cast<char>(random() & 0xFF);
      }
      text = codec.encode(bytes.data(), static_cast<std::int32_t>(bytes.size()));
      const std::size_t mutations = 1 + pick(4);
      // An erase or a cut at 0 can empty the text, and pick(0) would then divide by zero.
      for (std::size_t m = 0; m < mutations && !text.empty(); ++m) {
        const std::size_t at = pick(text.size());
        switch (pick(4)) {
          case 0:
            text.insert(at, 1, pool[pick(pool.size())]);
            break;
          case 1:
            text[at] = pool[pick(pool.size())];
            break;
          case 2:
            text.erase(at, 1);
            break;
          default:
            text.resize(at);
            break;
        }
      }
    }
    SCOPED_TRACE(text);
    const char* result = codec.decode(text.c_str());
    ASSERT_EQ(resultOf(result, codec.length), referenceDecode(text));
    ASSERT_EQ(result[codec.length], '\0');
  }
}

}  // namespace
