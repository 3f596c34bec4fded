// SdlThreadCleanup: frees SDL's per-thread state at the end of a call.
#ifndef QUELVOX_PLAYER_SDLTHREADCLEANUP_H
#define QUELVOX_PLAYER_SDLTHREADCLEANUP_H

#include <SDL.h>

// Frees what SDL keeps for the calling thread (its error text) when the call
// ends: the framework's threads are not SDL's, so SDL would not free it.
class SdlThreadCleanup {
 public:
  SdlThreadCleanup() = default;
  ~SdlThreadCleanup() { SDL_TLSCleanup(); }
  SdlThreadCleanup(const SdlThreadCleanup&) = delete;
  SdlThreadCleanup& operator=(const SdlThreadCleanup&) = delete;
};

#endif
