// AlsaPlayback: PcmPlayback straight to the ALSA library's default device.
#ifndef QUELVOX_PLAYER_ALSAPLAYBACK_H
#define QUELVOX_PLAYER_ALSAPLAYBACK_H

#include <rtm/SystemLogger.h>

#include <string>

#include "PcmPlayback.h"

/// Plays each sound on ALSA's "default" device, opened for it with 40 ms of
/// buffering (ALSA converts rate and format where the device needs it), and
/// returns when ALSA has drained the device.
///
/// Constructing one sends the ALSA library's own messages, from any user in
/// the process, to the framework's log instead of standard error.
/// Thread-safety: one call at a time.
class AlsaPlayback : public PcmPlayback {
 public:
  AlsaPlayback();
  AlsaPlayback(const AlsaPlayback&) = delete;
  AlsaPlayback& operator=(const AlsaPlayback&) = delete;

  std::string name() const override { return "ALSA"; }
  PlayResult play(const PcmSound& sound, const SoundOutput::KeepPlaying& keepPlaying,
                  std::string& error) override;

 private:
  RTC::Logger rtclog;
};

#endif
