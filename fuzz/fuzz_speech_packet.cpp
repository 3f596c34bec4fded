// speakPacket on arbitrary packet text: every search and terminator stays
// inside the text, the image handed on lies inside the codec's array, and
// the text is as before afterwards.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <streambuf>

#include "Base64Codec.h"
#include "SoundOutput.h"
#include "SpeechPacket.h"

namespace {

// Reads every byte of each image, so that the sanitizer sees a bad length.
class TouchingSoundOutput : public SoundOutput {
 public:
  void play(const char* image, std::uint32_t length) override {
    unsigned sum = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
      sum += static_cast<unsigned char>(image[i]);
    }
    m_sum += sum;
  }

 private:
  unsigned m_sum = 0;
};

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The packet as the component holds it: the text up to its first NUL, in
  // an array of exactly that size plus the NUL.
  const std::size_t length = strnlen(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<char[]> packet(new char[length + 1]);
  std::memcpy(packet.get(), data, length);
  packet[length] = '\0';

  Base64Codec codec;
  TouchingSoundOutput output;
  NullBuffer nothing;
  std::ostream console(&nothing);
  speakPacket(packet.get(), codec, output, console);
  if (std::memcmp(packet.get(), data, length) != 0 || packet[length] != '\0') {
    std::abort();
  }
  return 0;
}
