// PulsePlayback: PcmPlayback through libpulse, to a PulseAudio server or
// PipeWire's PulseAudio service.
#ifndef QUELVOX_PLAYER_PULSEPLAYBACK_H
#define QUELVOX_PLAYER_PULSEPLAYBACK_H

#include <rtm/SystemLogger.h>

#include <string>

#include "PcmPlayback.h"

struct pa_context;
struct pa_mainloop;

/// Plays each sound as one stream of the default server (PULSE_SERVER,
/// PULSE_SINK and the client configuration apply; no server is started)
/// with 40 ms of buffering, and ends it when the server reports it drained:
/// the server knows its sink's latency. The connection is kept between
/// sounds and made anew when it has broken.
///
/// libpulse's main loop runs in the calling thread during play() only.
/// Thread-safety: one call at a time.
class PulsePlayback : public PcmPlayback {
 public:
  PulsePlayback();
  ~PulsePlayback() override;
  PulsePlayback(const PulsePlayback&) = delete;
  PulsePlayback& operator=(const PulsePlayback&) = delete;

  std::string name() const override { return "PulseAudio"; }
  PlayResult play(const PcmSound& sound, const SoundOutput::KeepPlaying& keepPlaying,
                  std::string& error) override;

 private:
  bool connect(std::string& error);
  void disconnect();
  // After a stream failed: its error, and whether it was refused for its format.
  PlayResult streamRefused(std::string& error);
  // Runs one round of the main loop, waiting at most `timeoutMs` for events.
  bool iterate(int timeoutMs);

  pa_mainloop* m_loop;
  pa_context* m_context;
  RTC::Logger rtclog;
};

#endif
