// SdlSoundOutput: PcmPlayback over SDL2's audio.
#ifndef QUELVOX_PLAYER_SDLSOUNDOUTPUT_H
#define QUELVOX_PLAYER_SDLSOUNDOUTPUT_H

#include <rtm/SystemLogger.h>

#include <string>

#include "PcmPlayback.h"

/// Plays on SDL's default output device, opened for each sound in the
/// sound's own format with a device buffer of 50 to 100 ms (a power of two
/// of frames): the play ends two such buffers after SDL's queue has run dry,
/// when the last samples have left the driver.
///
/// SDL's audio subsystem is initialised at the first play and shut down with
/// the object; SDL_AUDIODRIVER picks the driver, and SDL's own messages go
/// to the framework's log. Thread-safety: one call at a time.
class SdlSoundOutput : public PcmPlayback {
 public:
  SdlSoundOutput();
  ~SdlSoundOutput() override;
  SdlSoundOutput(const SdlSoundOutput&) = delete;
  SdlSoundOutput& operator=(const SdlSoundOutput&) = delete;

  std::string name() const override;
  PlayResult play(const PcmSound& sound, const SoundOutput::KeepPlaying& keepPlaying,
                  std::string& error) override;

 private:
  bool initialise();

  bool m_initialised;
  RTC::Logger rtclog;
};

#endif
