#include "SpeechPacket.h"

#include <cstring>

#include "SpeechPacketFormat.h"

namespace {

// Ends the text at `at` for its lifetime, then puts the character back;
// does nothing for a null `at`.
class TemporaryEnd {
 public:
  explicit TemporaryEnd(char* at) : m_at(at), m_saved(at != nullptr ? *at : '\0') {
    if (m_at != nullptr) {
      *m_at = '\0';
    }
  }
  ~TemporaryEnd() {
    if (m_at != nullptr) {
      *m_at = m_saved;
    }
  }
  TemporaryEnd(const TemporaryEnd&) = delete;
  TemporaryEnd& operator=(const TemporaryEnd&) = delete;

 private:
  char* m_at;
  char m_saved;
};

}  // namespace

void speakPacket(char* packet, Base64Codec& codec, SoundOutput& output, std::ostream& console) {
  char* const soundStart = std::strstr(packet, soundOpeningTag);
  // Searched from the start of the packet, not from "<snd>".
  char* const soundEnd = std::strstr(packet, soundClosingTag);
  if (soundStart == nullptr || soundEnd == nullptr) {
    console << "ERROR1" << std::endl;
    return;
  }
  char* const base64 = soundStart + sizeof soundOpeningTag - 1;
  char* const annotations = soundEnd + sizeof soundClosingTag - 1;

  const char* image;
  {
    const TemporaryEnd end(soundEnd);
    image = codec.decode(base64);
  }
  console << "Speak" << std::endl;
  output.play(image, codec.length);
  console << "Done!" << std::endl;

  for (const AnnotationKind& kind : annotationKinds) {
    const char* const opening = std::strstr(annotations, kind.openingTag);
    if (opening == nullptr) {
      continue;
    }
    // Searched from the annotation area, not from the opening tag. Without
    // a closing tag the text runs to the end of the packet.
    const TemporaryEnd end(std::strstr(annotations, kind.closingTag));
    console << kind.label << std::endl;
    console << opening << std::endl;
  }
}
