// PipeWirePlayback: PcmPlayback through libpipewire, to a PipeWire daemon.
#ifndef QUELVOX_PLAYER_PIPEWIREPLAYBACK_H
#define QUELVOX_PLAYER_PIPEWIREPLAYBACK_H

#include <rtm/SystemLogger.h>

#include <memory>
#include <string>

#include "PcmPlayback.h"

/// Plays each sound as one stream of the default daemon (PIPEWIRE_REMOTE and
/// the client configuration apply; none is started), linked to the default
/// sink with a graph quantum of about 20 ms, and ends it when the stream
/// reports it drained. The connection is kept between sounds and made anew
/// when it has broken.
///
/// PipeWire's main loop, which also fills the stream, runs in the calling
/// thread during play() only. Thread-safety: one call at a time.
class PipeWirePlayback : public PcmPlayback {
 public:
  PipeWirePlayback();
  ~PipeWirePlayback() override;
  PipeWirePlayback(const PipeWirePlayback&) = delete;
  PipeWirePlayback& operator=(const PipeWirePlayback&) = delete;

  std::string name() const override { return "PipeWire"; }
  PlayResult play(const PcmSound& sound, const SoundOutput::KeepPlaying& keepPlaying,
                  std::string& error) override;

 private:
  struct Connection;

  bool connect(std::string& error);

  std::unique_ptr<Connection> m_connection;
  RTC::Logger rtclog;
};

#endif
