#include "DeviceSoundOutput.h"

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "AlsaPlayback.h"
#include "PipeWirePlayback.h"
#include "PulsePlayback.h"
#include "SdlSoundOutput.h"
#include "WaveImage.h"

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
  for (PcmPlayback* playback : chosen()) {
    std::string error;
    if (playback->play(sound, keepPlaying, error)) {
      m_failureReported = false;
      return;
    }
    reasons += (reasons.empty() ? "" : "; ") + playback->name() + ": " + error;
  }
  RTC_WARN(("not played: no sound output (%s)", reasons.c_str()));
  if (!m_failureReported) {
    m_failureReported = true;
    std::cerr << m_program << ": no sound output (" << reasons << "); sounds are not played"
              << (m_logFile.empty() ? "" : ", see " + m_logFile) << std::endl;
  }
}
