/*
 * Decodes a WAVE image into PCM samples and offers them to a list of playbacks in turn until one
 * reports Played. Each playback that fails adds its name and error to one joined text, and whether
 * one of them refused the format decides which of two messages ends the attempt. The playbacks are
 * built once and reused; the flag that keeps the no-output line from repeating also lasts from
 * sound to sound.
 */
#include "DeviceSoundOutput.h"

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "AlsaPlayback.h"
#include "PipeWirePlayback.h"
#include "PulsePlayback.h"
#include "SdlSoundOutput.h"
#include "WaveImage.h"

namespace {

// "1 channel, 22050 Hz, 16-bit".
std::string formatText(const PcmSound& sound) {
  const char* const encoding = sound.encoding == SampleEncoding::U8      ? "8-bit"
                               : sound.encoding == SampleEncoding::S16LE ? "16-bit"
                               : sound.encoding == SampleEncoding::S32LE ? "32-bit"
                                                                         : "32-bit float";
  return std::to_string(sound.channels) + (sound.channels == 1 ? " channel, " : " channels, ") +
         std::to_string(sound.rate) + " Hz, " + encoding;
}

}  // namespace

DeviceSoundOutput::DeviceSoundOutput(std::string program, std::string logFile)
    : m_program(std::move(program)),
      m_logFile(std::move(logFile)),
      m_pulse(new PulsePlayback),
      m_pipeWire(new PipeWirePlayback),
      m_alsa(new AlsaPlayback),
      m_sdl(new SdlSoundOutput),
      m_failureReported(false),
      rtclog("DeviceSoundOutput") {}

DeviceSoundOutput::~DeviceSoundOutput() = default;

// Reads the variable anew for each sound. The members keep ownership of the pointers, and the list
// is never empty, as a non-empty value yields at least one name.
std::vector<PcmPlayback*> DeviceSoundOutput::chosen() {
  const char* const drivers = std::getenv("SDL_AUDIODRIVER");
  if (drivers == nullptr || *drivers == '\0') {
    return {m_pulse.get(), m_pipeWire.get(), m_alsa.get(), m_sdl.get()};
  }
  std::vector<PcmPlayback*> playbacks;
  std::istringstream names(drivers);
  for (std::string name; std::getline(names, name, ',');) {
    PcmPlayback* const playback = name == "pulseaudio" ? m_pulse.get()
                                  : name == "pipewire" ? m_pipeWire.get()
                                  : name == "alsa"     ? m_alsa.get()
                                                       : m_sdl.get();
    // Several names can lead to one playback, which is listed once, at its first place:
    // "alsa,foo,bar" gives ALSA, then SDL a single time.
    bool listed = false;
    for (PcmPlayback* p : playbacks) {
      listed = listed || p == playback;
    }
    if (!listed) {
      playbacks.push_back(playback);
    }
  }
  return playbacks;
}

void DeviceSoundOutput::play(const char* image, std::uint32_t length) {
  playWhile(image, length, [] { return true; });
}

void DeviceSoundOutput::playWhile(const char* image, std::uint32_t length,
                                  const KeepPlaying& keepPlaying) {
  PcmSound sound;
  std::string reason;
  if (!loadWaveSamples(image, length, sound, reason)) {
    RTC_WARN(("not played: %s", reason.c_str()));
    return;
  }
  std::string reasons;
  bool refused = false;
  for (PcmPlayback* playback : chosen()) {
    std::string error;
    const PlayResult result = playback->play(sound, keepPlaying, error);
    // Played also covers a sound cut by keepPlaying or broken off after the device opened; going
    // on to the next playback would start it again from the beginning.
    if (result == PlayResult::Played) {
      m_failureReported = false;
      return;
    }
    // One refusal is enough: if PulseAudio refuses the format and the others find no device, the
    // sound still counts as refused.
    refused = refused || result == PlayResult::SoundRefused;
    reasons += (reasons.empty() ? "" : "; ") + playback->name() + ": " + error;
  }
  if (refused) {
    // An output is there: the line is about this sound, and said for each.
    const std::string format = formatText(sound);
    RTC_WARN(("not played: no output takes its format, %s (%s)", format.c_str(), reasons.c_str()));
    std::cerr << m_program << ": a sound in " << format << " is not played: " << reasons
              << std::endl;
    // m_failureReported stays as it was: only a played sound clears it.
    return;
  }
  RTC_WARN(("not played: no sound output (%s)", reasons.c_str()));
  if (!m_failureReported) {
    m_failureReported = true;
    std::cerr << m_program << ": no sound output (" << reasons << "); sounds are not played"
              << (m_logFile.empty() ? "" : ", see " + m_logFile) << std::endl;
  }
}
