// Quelvox in-process: a real manager (no naming), the component made by a
// factory, a source component whose OutPort is connected to "inSpeakData",
// and a recording sound output. onExecute is called directly by the test.

#include "Quelvox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "Base64Codec.h"
#include "PlayerTesting.h"
#include "SoundOutput.h"
#include "WaveImages.h"
#include "support/ComponentPorts.h"
#include "support/ComponentTypes.h"
#include "support/ConsoleCapture.h"
#include "support/InProcessManager.h"
#include "support/PortLink.h"

// Sizes of the arrays obtained with new[] on this thread while recording.
namespace {
// Both are per thread, so arrays obtained on other threads neither enter the list nor race with
// it. The pointer must be set before the flag, because operator new[] follows it without a null
// check while the flag is up.
thread_local bool t_recordArrays = false;
thread_local std::vector<std::size_t>* t_arraySizes = nullptr;
}  // namespace

// Replaces the array form for the whole test program, so a new[] in the component under test
// passes through here too. The memory comes from malloc, which is why both delete[] forms below
// must use free. A size of 0 asks for 1 byte, because malloc(0) may return null and that would be
// taken for exhausted memory.
void* operator new[](std::size_t size) {
  if (t_recordArrays) {
    t_recordArrays = false;  // the vector's own allocation is not recorded
    t_arraySizes->push_back(size);
    t_recordArrays = true;
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

using test_player::base64;
using test_player::SpeechSource;
using testing_support::componentProfile;
using testing_support::consoleOf;
using testing_support::portNamed;
using testing_support::registerComponentType;

// Stands in for the machine's sound output: keeps every image and marks the
// moment of playback on the console.
class RecordingSoundOutput : public SoundOutput {
 public:
  // The explicit length keeps zero bytes inside a WAVE image, and the copy means the caller's
  // buffer is needed only during the call. The printed line lets a test check where playback falls
  // among the component's own lines.
  void play(const char* image, std::uint32_t length) override {
    images.emplace_back(image, length);
    std::cout << "(played " << length << " bytes)" << std::endl;
  }
  std::vector<std::string> images;
};

RecordingSoundOutput* g_sound = nullptr;

// One manager for the whole program: no name server, loopback only, no log.
class ManagerEnvironment : public ::testing::Environment {
 public:
  // Both types must be registered before a PlayerRig asks the manager to create them by name.
  void SetUp() override {
    manager = testing_support::startLocalManager("quelvox_test");
    registerComponentType<Quelvox>(*manager, componentProfile("Quelvox"));
    registerComponentType<SpeechSource>(*manager, componentProfile("SpeechSource"));
    setSoundOutput(&m_sound);
    g_sound = &m_sound;
  }
  void TearDown() override {
    manager->shutdown();
    setSoundOutput(nullptr);
  }
  static RTC::Manager* manager;

 private:
  RecordingSoundOutput m_sound;
};
RTC::Manager* ManagerEnvironment::manager = nullptr;
// Runs during static initialisation, before any test starts, and GoogleTest takes ownership of the
// environment. The variable exists only to make the call happen.
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new ManagerEnvironment);

// A fresh player with a source connected to its "inSpeakData".
class PlayerRig {
 public:
  PlayerRig() {
    RTC::Manager* manager = ManagerEnvironment::manager;
    player = manager->createComponent("Quelvox");
    source = dynamic_cast<SpeechSource*>(manager->createComponent("SpeechSource"));
    // An ASSERT macro cannot be used in a constructor, so the failure is recorded by hand.
    if (player == nullptr || source == nullptr) {
      ADD_FAILURE() << "components not created";
      return;
    }
    testing_support::connectPorts(portNamed(source->getObjRef(), "outSpeakData"),
                                  portNamed(player->getObjRef(), "inSpeakData"));
    // The sound output is shared by all the tests, so images left by an earlier rig are dropped
    // here. A test must create its rig before it plays anything.
    g_sound->images.clear();
  }

  /// Sends `packet`, then runs onExecute once; returns what it printed.
  std::string speak(const std::string& packet) {
    EXPECT_TRUE(source->send(packet));
    return execute();
  }
  // RTC_OK is expected on every run, also when a packet is answered with ERROR1 or no new data has
  // come.
  std::string execute() {
    return consoleOf([&] { EXPECT_EQ(player->onExecute(0), RTC::RTC_OK); });
  }

  RTC::RTObject_impl* player = nullptr;
  SpeechSource* source = nullptr;
};

// Takes the expected bytes from the codec itself, for text that holds characters outside the
// Base64 alphabet. They are copied by length, since they may include zeros, and while the codec
// still exists.
std::string decoded(const std::string& text) {
  Base64Codec codec;
  const char* bytes = codec.decode(text.c_str());
  return std::string(bytes, codec.length);
}

// A packet of exactly `length` characters whose mor element fills it up.
std::string packetOfLength(std::size_t length) {
  // The head has 20 characters and the closing tag 6, so `length` must be at least 26; a smaller
  // value would wrap the unsigned subtraction. A length of 100 gives 74 times x.
  const std::string head = "<snd>QUJD</snd><mor>";
  return head + std::string(length - head.size() - 6, 'x') + "</mor>";
}

const std::string kAbc = "(played 3 bytes)\n";  // the image of QUJD
// kAbc must stay above this line, as objects at namespace scope are initialised in the order of
// their definition. QUJD is Base64 for ABC, hence 3 bytes.
const std::string kSpoken = "Speak\n" + kAbc + "Done!\n";

struct PacketCase {
  // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  std::string name;
  std::vector<std::string> packets;  // each one sent, then onExecute once
  std::string console;               // all that the calls printed
  std::vector<std::string> images;   // all that was played
};

// The expected texts fix the search rules. Elements are printed in the order of a table, the first
// of each name only, and those before or inside the sound element are left out. An element without
// a closing tag runs to the end of the packet, and so does one whose first closing tag comes
// before its opening tag: "x</mor>y<mor>abc</mor>z" prints "<mor>abc</mor>z". A packet that lacks
// either sound tag gives ERROR1.
std::vector<PacketCase> packetCases() {
  const std::string wave = test_waves::waveImage(test_waves::rampSamples(50, 1), 8000, 1);
  // Longer than the first scratch array of 8096 bytes. The short packet sent after it has an
  // unclosed mor, so leftovers of the long one would show up in the printed line.
  const std::string longMor = std::string(9000, 'y');
  const std::string inside = "QUJD<lab>in</lab>";
  return {
      {"EmptyText", {""}, "ERROR1\n", {}},
      {"NoSoundElement", {"<mor>abc</mor>"}, "ERROR1\n", {}},
      {"TagInCapitals", {"<SND>QUJD</SND><mor>a</mor>"}, "ERROR1\n", {}},
      {"TagWithBlank", {"<snd >QUJD</snd>"}, "ERROR1\n", {}},
      {"TagWithAttribute", {"<snd type=\"wav\">QUJD</snd>"}, "ERROR1\n", {}},
      {"NextPacketAfterError", {"nothing", "<snd>QUJD</snd>"}, "ERROR1\n" + kSpoken, {"ABC"}},
      {"OnlySoundElement",
       {"<snd>" + base64(wave) + "</snd>"},
       "Speak\n(played " + std::to_string(wave.size()) + " bytes)\nDone!\n",
       {wave}},
      {"MorWithContent", {"<snd>QUJD</snd><mor>abc</mor>"}, kSpoken + "mor!\n<mor>abc\n", {"ABC"}},
      {"EmptyMk", {"<snd>QUJD</snd><mk></mk>"}, kSpoken + "mk!\n<mk>\n", {"ABC"}},
      {"TableOrderNotPacketOrder",
       {"<snd>QUJD</snd><f0>1</f0><lab>l</lab><stc>s</stc><pli>p</pli><xmor>x</xmor>"
        "<bxmor>b</bxmor><cab>c</cab><mor>m</mor><mk>k</mk>"},
       kSpoken + "mor!\n<mor>m\ncab!\n<cab>c\nbxmor!\n<bxmor>b\nxmor!\n<xmor>x\npli!\n<pli>p\n"
                 "stc!\n<stc>s\nlab!\n<lab>l\nmk!\n<mk>k\nf0!\n<f0>1\n",
       {"ABC"}},
      {"TwoMorOnlyFirst",
       {"<snd>QUJD</snd><mor>one</mor><mor>two</mor>"},
       kSpoken + "mor!\n<mor>one\n",
       {"ABC"}},
      {"ElementsBeforeAndInsideSound",
       {"<mor>before</mor><snd>" + inside + "</snd><mk>after</mk>"},
       "Speak\n(played " + std::to_string(decoded(inside).size()) +
           " bytes)\nDone!\nmk!\n<mk>after\n",
       {decoded(inside)}},
      {"MkInsideMor",
       {"<snd>QUJD</snd><mor>a<mk>b</mk>c</mor>"},
       kSpoken + "mor!\n<mor>a<mk>b</mk>c\nmk!\n<mk>b\n",
       {"ABC"}},
      {"StrayClosingTag",
       {"<snd>QUJD</snd>x</mor>y<mor>abc</mor>z"},
       kSpoken + "mor!\n<mor>abc</mor>z\n",
       {"ABC"}},
      {"ClosingSoundTagFirst",
       {"</snd><mor>m</mor><snd>QUJD"},
       kSpoken + "mor!\n<mor>m\n",
       {"ABC"}},
      {"OneShorterThanScratch",
       {packetOfLength(8095)},
       kSpoken + "mor!\n<mor>" + std::string(8095 - 26, 'x') + "\n",
       {"ABC"}},
      {"ScratchSize",
       {packetOfLength(8096)},
       kSpoken + "mor!\n<mor>" + std::string(8096 - 26, 'x') + "\n",
       {"ABC"}},
      {"GrownScratchFull",
       {packetOfLength(8096), packetOfLength(8111)},
       kSpoken + "mor!\n<mor>" + std::string(8096 - 26, 'x') + "\n" + kSpoken + "mor!\n<mor>" +
           std::string(8111 - 26, 'x') + "\n",
       {"ABC", "ABC"}},
      {"ShorterAfterLonger",
       {"<snd>QUJDQUJD</snd><mor>" + longMor + "</mor><mk>old</mk>", "<snd>QUJD</snd><mor>new"},
       "Speak\n(played 6 bytes)\nDone!\nmor!\n<mor>" + longMor + "\nmk!\n<mk>old\n" + kSpoken +
           "mor!\n<mor>new\n",
       {"ABCABC", "ABC"}},
      {"DamagedBase64",
       {"<snd>!!!!</snd><mor>a</mor>"},
       "Speak\n(played 3 bytes)\nDone!\nmor!\n<mor>a\n",
       {"\xFF\xFF\xFF"}},
      {"EmptySoundElement",
       {"<snd></snd><mk></mk>"},
       "Speak\n(played 0 bytes)\nDone!\nmk!\n<mk>\n",
       {""}},
      {"NoClosingSoundTag", {"<snd>QUJD<mor>a</mor>"}, "ERROR1\n", {}},
      {"MissingClosingTag",
       {"<snd>QUJD</snd><mor>abc<mk>k</mk>"},
       kSpoken + "mor!\n<mor>abc<mk>k</mk>\nmk!\n<mk>k\n",
       {"ABC"}},
  };
}

class QuelvoxSpeaks : public ::testing::TestWithParam<PacketCase> {};

// One rig serves all packets of a case, so state kept from one packet to the next, such as a grown
// scratch array, takes part in the result.
TEST_P(QuelvoxSpeaks, ExactLines) {
  const PacketCase& c = GetParam();
  PlayerRig rig;
  std::string console;
  for (const std::string& packet : c.packets) {
    console += rig.speak(packet);
  }
  EXPECT_EQ(console, c.console);
  EXPECT_EQ(g_sound->images, c.images);
}

INSTANTIATE_TEST_SUITE_P(Packets, QuelvoxSpeaks, ::testing::ValuesIn(packetCases()),
                         [](const ::testing::TestParamInfo<PacketCase>& info) {
                           return info.param.name;
                         });

TEST(Quelvox, NoNewDataDoesNothing) {
  PlayerRig rig;
  EXPECT_EQ(rig.execute(), "");
  EXPECT_TRUE(g_sound->images.empty());
  // The one sample sent is taken once.
  EXPECT_EQ(rig.speak("<snd>QUJD</snd>"), kSpoken);
  EXPECT_EQ(rig.execute(), "");
}

TEST(Quelvox, OneSamplePerExecute) {
  PlayerRig rig;
  // Both samples are waiting before the first run. If onExecute took just the newest or emptied
  // the queue, one of the three results below would differ.
  ASSERT_TRUE(rig.source->send("<snd>QUJD</snd>"));
  ASSERT_TRUE(rig.source->send("no sound"));
  EXPECT_EQ(rig.execute(), kSpoken);
  EXPECT_EQ(rig.execute(), "ERROR1\n");
  EXPECT_EQ(rig.execute(), "");
}

TEST(Quelvox, CallbacksPrintTheirLinesAndAnswerOk) {
  PlayerRig rig;
  RTC::ReturnCode_t codes[3];
  const std::string console = consoleOf([&] {
    codes[0] = rig.player->onActivated(0);
    codes[1] = rig.player->onDeactivated(0);
    codes[2] = rig.player->onFinalize();
  });
  // onFinalize prints nothing, so two lines come from three calls.
  EXPECT_EQ(console, "Quelvox Start\nQuelvox Stop\n");
  for (RTC::ReturnCode_t code : codes) {
    EXPECT_EQ(code, RTC::RTC_OK);
  }
}

// The scratch array starts with 8096 bytes and is replaced by one of L + 16
// only when a packet of L characters and its NUL do not fit.
TEST(Quelvox, ScratchGrowsOnlyWhenPacketDoesNotFit) {
  // The steps depend on their order, because the array is kept between packets. 8095 + 1 fits in
  // 8096; 8096 + 1 does not, giving 8112, which 8111 + 1 fills exactly. 100 does not shrink it.
  // 8112 + 1 gives 8128, which 8127 + 1 fills, and 9000 gives 9016.
  const struct {
    std::size_t length;
    bool replaced;
  } steps[] = {{8095, false}, {8096, true},  {8111, false}, {100, false},
               {8112, true},  {8127, false}, {9000, true}};
  PlayerRig rig;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.length);
    const std::string packet = packetOfLength(step.length);
    ASSERT_TRUE(rig.source->send(packet));
    std::vector<std::size_t> sizes;
    // Recording covers the run alone, so building and sending the packet are not counted. It must
    // be off again before `sizes` goes out of scope at the end of the step.
    t_arraySizes = &sizes;
    t_recordArrays = true;
    const std::string console = rig.execute();
    t_recordArrays = false;
    EXPECT_EQ(console, kSpoken + "mor!\n<mor>" + std::string(step.length - 26, 'x') + "\n");
    // The call may obtain other arrays as well, so only those of exactly L + 16 bytes are counted.
    int scratchArrays = 0;
    for (std::size_t size : sizes) {
      scratchArrays += size == step.length + 16 ? 1 : 0;
    }
    EXPECT_EQ(scratchArrays, step.replaced ? 1 : 0);
  }
}

}  // namespace
