// From a speech packet's arrival in Quelvox::onExecute to "Speak" (read from
// the port, copy, scan, decode), and the WAVE parse that playback starts
// with, for packets of 10 KiB, 1 MiB and 16 MiB. The player runs in this
// process with a connected source and a sound output that only parses.
// Prints milliseconds (best of several rounds); no pass or fail.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>

#include "PlayerTesting.h"
#include "Quelvox.h"
#include "SoundOutput.h"
#include "WaveImage.h"
#include "WaveImages.h"
#include "support/ComponentPorts.h"
#include "support/ComponentTypes.h"
#include "support/InProcessManager.h"
#include "support/PortLink.h"

namespace {

using Clock = std::chrono::steady_clock;

// Notes when playback is asked for and parses the image as SDL playback does.
class ParsingSoundOutput : public SoundOutput {
 public:
  void play(const char* image, std::uint32_t length) override {
    playAt = Clock::now();
    parsed = checkWaveImage(image, length).playable;
    parsedAt = Clock::now();
  }
  Clock::time_point playAt;
  Clock::time_point parsedAt;
  bool parsed = false;
};

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

int main() {
  RTC::Manager* manager = testing_support::startLocalManager("bench_packet");
  testing_support::registerComponentType<Quelvox>(*manager,
                                                  testing_support::componentProfile("Quelvox"));
  testing_support::registerComponentType<test_player::SpeechSource>(
      *manager, testing_support::componentProfile("SpeechSource"));
  RTC::RTObject_impl* player = manager->createComponent("Quelvox");
  auto* source = dynamic_cast<test_player::SpeechSource*>(manager->createComponent("SpeechSource"));
  if (player == nullptr || source == nullptr) {
    std::fprintf(stderr, "components not created\n");
    return 1;
  }
  testing_support::connectPorts(testing_support::portNamed(source->getObjRef(), "outSpeakData"),
                                testing_support::portNamed(player->getObjRef(), "inSpeakData"));
  ParsingSoundOutput output;
  setSoundOutput(&output);
  NullBuffer nothing;

  std::printf("Quelvox::onExecute, packet arrival to \"Speak\" and WAVE parse (best of 5), ms\n");
  std::printf("  %10s %14s %12s %12s\n", "packet", "to Speak", "parse", "MB/s to Speak");
  const std::size_t sizes[] = {10u << 10, 1u << 20, 16u << 20};
  for (std::size_t size : sizes) {
    // Base64 text is 4/3 of the image; the tags and the header take the rest.
    const int frames = static_cast<int>((size * 3 / 4 - 100) / 2);
    const std::string packet =
        "<snd>" +
        test_player::base64(test_waves::waveImage(test_waves::rampSamples(frames, 1), 16000, 1)) +
        "</snd><mor>abc</mor><mk>k</mk>";
    double toSpeak = 1e30;
    double parse = 1e30;
    for (int round = 0; round < 5; ++round) {
      if (!source->send(packet)) {
        std::fprintf(stderr, "packet of %zu bytes not sent\n", packet.size());
        return 1;
      }
      std::streambuf* const console = std::cout.rdbuf(&nothing);
      const Clock::time_point start = Clock::now();
      player->onExecute(0);
      std::cout.rdbuf(console);
      if (!output.parsed) {
        std::fprintf(stderr, "the image did not parse\n");
        return 1;
      }
      toSpeak = std::min(toSpeak, milliseconds(output.playAt - start));
      parse = std::min(parse, milliseconds(output.parsedAt - output.playAt));
    }
    std::printf("  %10zu %14.3f %12.3f %12.0f\n", packet.size(), toSpeak, parse,
                static_cast<double>(packet.size()) / toSpeak / 1e3);
  }
  setSoundOutput(nullptr);
  manager->shutdown();
  return 0;
}
