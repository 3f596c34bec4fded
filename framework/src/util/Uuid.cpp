/*
 * Builds random UUIDs from one process-wide generator, seeded on the first call and shared by all
 * threads.
 */
#include "util/Uuid.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>

namespace RTC {
namespace detail {

std::string makeUuid() {
  static std::mutex mutex;
  static std::mt19937_64 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  std::uint64_t high;
  std::uint64_t low;
  {
    // The generator's state changes with each draw, so both draws hold the lock; formatting works
    // on locals outside it.
    std::lock_guard<std::mutex> lock(mutex);
    high = generator();
    low = generator();
  }
  high = (high & ~0xF000ULL) | 0x4000ULL;                // version 4
  // The top two bits become 10, so the fourth group starts with 8, 9, a or b.
  low = (low & ~(0xC000ULL << 48)) | (0x8000ULL << 48);  // RFC 4122 variant
  // 32 hex digits, four hyphens and the NUL.
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                static_cast<unsigned>(low >> 48),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
  return text;
}

}  // namespace detail
}  // namespace RTC
