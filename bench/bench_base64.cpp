// Base64 decode speed on a 4 MiB canonical text: Base64Codec::decode next to
// OpenSSL's EVP_DecodeBlock, libb64 and a plain memcpy of the same bytes.
// Prints MB/s of input text (best of several rounds); no pass or fail.
// libb64's C header declares no C linkage.
extern "C" {
#include <b64/cdecode.h>
}
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Base64Codec.h"

namespace {

const std::size_t kBytes = 3u << 20;  // 4 MiB of text
const int kRounds = 15;

// Best time of `kRounds` runs of `decode`, as MB/s of `textLength` bytes.
double megabytesPerSecond(std::size_t textLength, const std::function<void()>& decode) {
  double best = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    decode();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  return static_cast<double>(textLength) / best / 1e6;
}

}  // namespace

int main() {
  std::mt19937 random(64);
  std::string bytes(kBytes, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  Base64Codec encoder;
  const std::string text = encoder.encode(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  const int textLength = static_cast<int>(text.size());
  std::vector<unsigned char> out(text.size());

  Base64Codec codec;
  const double ours = megabytesPerSecond(text.size(), [&] { codec.decode(text.c_str()); });
  const bool oursExact = codec.length == bytes.size() &&
                         std::memcmp(codec.decode(text.c_str()), bytes.data(), bytes.size()) == 0;

  const double openssl = megabytesPerSecond(text.size(), [&] {
    EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), textLength);
  });
  const bool opensslExact = std::memcmp(out.data(), bytes.data(), bytes.size()) == 0;

  const double libb64 = megabytesPerSecond(text.size(), [&] {
    base64_decodestate state;
    base64_init_decodestate(&state);
    base64_decode_block(text.data(), textLength, reinterpret_cast<char*>(out.data()), &state);
  });
  const bool libb64Exact = std::memcmp(out.data(), bytes.data(), bytes.size()) == 0;

  const double copy =
      megabytesPerSecond(text.size(), [&] { std::memcpy(out.data(), text.data(), text.size()); });

  std::printf("Base64 decode of %d bytes of canonical text (best of %d), MB/s of text\n",
              textLength, kRounds);
  std::printf("  %-28s %9.0f%s\n", "Base64Codec::decode", ours, oursExact ? "" : "  WRONG RESULT");
  std::printf("  %-28s %9.0f%s\n", "OpenSSL EVP_DecodeBlock", openssl,
              opensslExact ? "" : "  WRONG RESULT");
  std::printf("  %-28s %9.0f%s\n", "libb64 base64_decode_block", libb64,
              libb64Exact ? "" : "  WRONG RESULT");
  std::printf("  %-28s %9.0f\n", "memcpy of the text", copy);
  std::printf("  Base64Codec / OpenSSL: %.2fx\n", ours / openssl);
  return 0;
}
