// checkWaveImage on arbitrary bytes: SDL's WAVE parser reads only the given
// bytes and reports a playable image only with samples in it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "WaveImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) {
    return 0;
  }
  // An array of exactly the image's size: a read beyond it is caught.
  std::unique_ptr<char[]> image(new char[size == 0 ? 1 : size]);
  std::memcpy(image.get(), data, size);
  const WaveCheck check = checkWaveImage(image.get(), static_cast<std::uint32_t>(size));
  if (check.playable != check.reason.empty() || (check.playable && check.sampleBytes == 0)) {
    std::abort();
  }
  return 0;
}
