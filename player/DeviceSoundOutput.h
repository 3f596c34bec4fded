// DeviceSoundOutput: the SoundOutput of the wave player, on the machine's
// sound device through the first PcmPlayback that can open it.
#ifndef QUELVOX_PLAYER_DEVICESOUNDOUTPUT_H
#define QUELVOX_PLAYER_DEVICESOUNDOUTPUT_H

#include <rtm/SystemLogger.h>

#include <memory>
#include <string>
#include <vector>

#include "PcmPlayback.h"
#include "SoundOutput.h"

/// Decodes each WAVE image and plays it through the first playback that
/// opens its device. SDL_AUDIODRIVER (a name or a comma-separated list)
/// chooses them as for SDL: "pulseaudio" is libpulse, "pipewire"
/// libpipewire, "alsa" the ALSA library, any other name SDL's driver of that
/// name; without it libpulse, then libpipewire (where a PipeWire daemon
/// answers), then ALSA, then SDL's own choice are tried.
///
/// An image that cannot be played gives one WARN record. A sound whose format
/// an output that is there refuses (and no other plays) gives a WARN and, for
/// each such sound, one line to standard error: "<program>: a sound in
/// <channels, rate, encoding> is not played: <reasons>". When no device can
/// be opened, the reasons go to the log and, the first time and again only
/// after a sound has been played in between, one line to standard error:
/// "<program>: no sound output (<reasons>); sounds are not played, see
/// <log>". Thread-safety: one call at a time.
class DeviceSoundOutput : public SoundOutput {
 public:
  /// `program` and `logFile` are named in the line on standard error; an
  /// empty `logFile` leaves out its "see" part.
  DeviceSoundOutput(std::string program, std::string logFile);
  ~DeviceSoundOutput() override;
  DeviceSoundOutput(const DeviceSoundOutput&) = delete;
  DeviceSoundOutput& operator=(const DeviceSoundOutput&) = delete;

  void play(const char* image, std::uint32_t length) override;
  void playWhile(const char* image, std::uint32_t length, const KeepPlaying& keepPlaying) override;

 private:
  std::vector<PcmPlayback*> chosen();

  std::string m_program;
  std::string m_logFile;
  std::unique_ptr<PcmPlayback> m_pulse;
  std::unique_ptr<PcmPlayback> m_pipeWire;
  std::unique_ptr<PcmPlayback> m_alsa;
  std::unique_ptr<PcmPlayback> m_sdl;
  bool m_failureReported;
  RTC::Logger rtclog;
};

#endif
