// SoundOutput: the machine's sound output as the wave player sees it.
#ifndef QUELVOX_PLAYER_SOUNDOUTPUT_H
#define QUELVOX_PLAYER_SOUNDOUTPUT_H

#include <cstdint>
#include <functional>

/// Plays complete RIFF WAVE images held in memory.
///
/// Thread-safety: one call at a time per object.
class SoundOutput {
 public:
  /// Asked while a sound plays: false cuts it.
  using KeepPlaying = std::function<bool()>;

  virtual ~SoundOutput() = default;

  /// Plays the WAVE image of `length` bytes at `image` and returns when the
  /// device has played its last sample. Reads nothing beyond those bytes and
  /// keeps no reference to them after returning. An image that cannot be
  /// played returns at once; the reason goes to the framework's log. Blocking.
  virtual void play(const char* image, std::uint32_t length) = 0;

  /// Like play(), but asks `keepPlaying` every few milliseconds and, once it
  /// answers false, cuts the sound and returns within 200 ms. Outputs that
  /// cannot stop early play to the end.
  virtual void playWhile(const char* image, std::uint32_t length, const KeepPlaying& keepPlaying) {
    static_cast<void>(keepPlaying);
    play(image, length);
  }
};

/// The process-wide sound output of the wave player: the one given to
/// setSoundOutput(), otherwise a DeviceSoundOutput, made on first use and
/// kept until the process ends. REQUIRES: no call of setSoundOutput() at the
/// same time.
SoundOutput& soundOutput();

/// Makes soundOutput() answer `output` (not owned; it must outlive its use);
/// null goes back to the device one. For tests. REQUIRES: nothing plays.
void setSoundOutput(SoundOutput* output);

#endif
