// SoundOutput: the machine's sound output as the wave player sees it.
#ifndef QUELVOX_PLAYER_SOUNDOUTPUT_H
#define QUELVOX_PLAYER_SOUNDOUTPUT_H

#include <cstdint>

/// Plays complete RIFF WAVE images held in memory.
///
/// Thread-safety: one call at a time per object.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;

  /// Plays the WAVE image of `length` bytes at `image` and returns when
  /// playback has ended. Reads nothing beyond those bytes and keeps no
  /// reference to them after returning. An image that cannot be played
  /// returns at once; the reason goes to the framework's log. Blocking.
  virtual void play(const char* image, std::uint32_t length) = 0;
};

/// The process-wide sound output of the wave player: the one given to
/// setSoundOutput(), otherwise the SDL one, made on first use and kept until
/// the process ends. REQUIRES: no call of setSoundOutput() at the same time.
SoundOutput& soundOutput();

/// Makes soundOutput() answer `output` (not owned; it must outlive its use);
/// null goes back to the SDL one. For tests. REQUIRES: nothing plays.
void setSoundOutput(SoundOutput* output);

#endif
