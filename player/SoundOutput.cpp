#include "SoundOutput.h"

#include "SdlSoundOutput.h"

namespace {

SoundOutput* g_replacement = nullptr;

}  // namespace

SoundOutput& soundOutput() {
  if (g_replacement != nullptr) {
    return *g_replacement;
  }
  static SdlSoundOutput sdl;
  return sdl;
}

void setSoundOutput(SoundOutput* output) { g_replacement = output; }
