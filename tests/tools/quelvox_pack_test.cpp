// quelvox-pack as a process: the packet it writes and how it refuses bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "player/WaveImages.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::readFile;
using testing_support::TempDir;

const std::string kPack = std::string(QUELVOX_BIN_DIR) + "/quelvox-pack";

struct Outcome {
  int status;
  std::string output;
  std::string errors;
};

// Runs `argv` to its end. Its output goes to files, so that all of it is
// there once the process has ended.
Outcome run(const std::vector<std::string>& argv) {
  // The directory outlives the return expression, so both files are read before it is removed.
  TempDir capture;
  // The "sh" after the script becomes $0 and argv becomes "$@", which passes each argument on
  // unsplit. Because of exec the program replaces the shell, so the status is its own. The file
  // names travel in the environment and need no quoting inside the script.
  std::vector<std::string> shell = {"sh", "-c", "exec \"$@\" >\"$OUT\" 2>\"$ERR\"", "sh"};
  shell.insert(shell.end(), argv.begin(), argv.end());
  ChildProcess::Options options;
  options.environment = {"OUT=" + capture.file("out"), "ERR=" + capture.file("err")};
  ChildProcess child(shell, options);
  const int status = child.wait(30s);
  return {status, readFile(capture.file("out")), readFile(capture.file("err"))};
}

// The Base64 text of the file at `path`, from an independent encoder.
std::string base64Of(const std::string& path) { return run({"base64", "-w0", path}).output; }

class QuelvoxPack : public ::testing::Test {
 protected:
  QuelvoxPack()
      : wave(dir.write("hello.wav",
                       test_waves::waveImage(test_waves::rampSamples(3001, 1), 8000, 1))) {}
  // Must stay declared before wave, whose initializer already writes a file into this directory.
  TempDir dir;
  std::string wave;
};

// The options come as lab, mor, mk, f0, but the packet lists mor, lab, mk, f0: its order does not
// follow the command line. The test also covers an empty value, which still gets its element, the
// joined form --f0=120, and text with '<' and '&' that is written unescaped.
TEST_F(QuelvoxPack, WritesTheSoundAndTheAnnotationsInThePlayersOrder) {
  const Outcome result = run({kPack, "--lab", "0 5 a\n5 9 b", "--mor", "hello <world> & more",
                              "--mk", "", "--f0=120", wave});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.output, "<snd>" + base64Of(wave) +
                               "</snd>\n"
                               "<mor>hello <world> & more</mor>\n"
                               "<lab>0 5 a\n5 9 b</lab>\n"
                               "<mk></mk>\n"
                               "<f0>120</f0>\n");
}

TEST_F(QuelvoxPack, WritesToTheOutputFileOnly) {
  const std::string packet = dir.file("sendtext.xml");
  const Outcome result = run({kPack, "-o", packet, "--cab", "x", wave});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(readFile(packet), "<snd>" + base64Of(wave) + "</snd>\n<cab>x</cab>\n");

  // A second run replaces the file whole.
  ASSERT_EQ(run({kPack, "--output", packet, wave}).status, 0);
  // This packet is shorter than the first, so a leftover <cab> line would show if the file were
  // not replaced whole.
  EXPECT_EQ(readFile(packet), "<snd>" + base64Of(wave) + "</snd>\n");

  // The file gets the mode the umask leaves of 0666, as any new file would.
  for (const auto& umaskMode : {std::make_pair("027", 0640), std::make_pair("002", 0664)}) {
    SCOPED_TRACE(umaskMode.first);
    // The umask is set in a shell of its own, so the test process keeps its mask. kPack arrives as
    // $0 and the other arguments as "$@".
    ASSERT_EQ(run({"sh", "-c", std::string("umask ") + umaskMode.first + " && exec \"$0\" \"$@\"",
                   kPack, "-o", packet, wave})
                  .status,
              0);
    struct stat status {};
    ASSERT_EQ(stat(packet.c_str(), &status), 0);
    // The mask drops the file type bits of st_mode and leaves the permission bits.
    EXPECT_EQ(status.st_mode & 07777, static_cast<mode_t>(umaskMode.second));
  }
}

// A WAVE file of exactly 128 MiB is taken, one byte more is refused. The
// files are sparse: their samples are silence the disk does not hold.
TEST_F(QuelvoxPack, TakesAWaveFileUpToTheSizeLimit) {
  const std::uintmax_t limit = 128u * 1024 * 1024;
  for (const std::uintmax_t size : {limit, limit + 1}) {
    SCOPED_TRACE(size);
    // The 44 bytes of header, with the sizes of a file of `size` bytes.
    std::string header = test_waves::waveImage("", 8000, 1);
    std::string riffBytes, dataBytes;
    test_waves::appendLittleEndian(riffBytes, static_cast<std::uint32_t>(size - 8), 4);
    test_waves::appendLittleEndian(dataBytes, static_cast<std::uint32_t>(size - 44), 4);
    // The RIFF size at offset 4 leaves out the first 8 bytes, and the data size at offset 40
    // leaves out the whole 44-byte header. For the limit of 134217728 bytes they are 134217720 and
    // 134217684. Both must agree with the file size, so that size alone separates the two rounds.
    header.replace(4, 4, riffBytes).replace(40, 4, dataBytes);
    const std::string big = dir.write("big.wav", header);
    std::filesystem::resize_file(big, size);
    // The inner redirection overrides the one made by run(), which keeps about 170 MiB of Base64
    // out of the capture file. Standard error is still captured.
    const Outcome result = run({"sh", "-c", "exec \"$0\" \"$1\" >/dev/null", kPack, big});
    if (size == limit) {
      EXPECT_EQ(result.status, 0) << result.errors;
      EXPECT_EQ(result.errors, "");
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.errors, "quelvox-pack: " + big + " is larger than 128 MiB\n");
    }
  }
}

TEST_F(QuelvoxPack, HelpNamesEveryAnnotationOptionAndTheTagRule) {
  const Outcome result = run({kPack, "--help"});
  ASSERT_EQ(result.status, 0);
  for (const char* kind : {"--mor", "--cab", "--bxmor", "--xmor", "--pli", "--stc", "--lab", "--mk",
                           "--f0", "-o, --output"}) {
    EXPECT_NE(result.output.find(kind), std::string::npos) << kind;
  }
  EXPECT_NE(result.output.find("may not hold"), std::string::npos);
}

// In the cases below, status 1 goes with a file that cannot be used and status 2 with a command
// line that is wrong in itself.
struct Refusal {
  const char* name;
  std::vector<std::string> arguments;  // "WAVE" stands for a playable file
  int status;
  const char* message;  // part of the one line on standard error
};

// Deriving from QuelvoxPack gives each case a fresh directory and a playable file.
class QuelvoxPackRefuses : public QuelvoxPack, public ::testing::WithParamInterface<Refusal> {};

TEST_P(QuelvoxPackRefuses, WithOneClearLineAndNoOutput) {
  const Refusal& refusal = GetParam();
  dir.write("text.wav", "this is not a sound\n");
  dir.write("silent.wav", test_waves::waveImage("", 8000, 1));
  const std::string output = dir.file("out.xml");

  std::vector<std::string> argv = {kPack};
  // The table is built before any fixture exists, so it can hold only placeholders, which are
  // turned into real paths here. For example, "DIR/no/such/out.xml" becomes no/such/out.xml below
  // the test's directory; substr(4) cuts off "DIR/".
  for (const std::string& a : refusal.arguments) {
    if (a == "WAVE") {
      argv.push_back(wave);
    } else if (a == "OUT") {
      argv.push_back(output);
    } else if (a.rfind("DIR/", 0) == 0) {
      argv.push_back(dir.file(a.substr(4)));
    } else {
      argv.push_back(a);
    }
  }
  const Outcome result = run(argv);
  EXPECT_EQ(result.status, refusal.status);
  EXPECT_EQ(result.output, "");
  EXPECT_NE(result.errors.find(refusal.message), std::string::npos) << result.errors;
  // rfind with position 0 matches only at the start, so this checks the prefix; the newline count
  // then holds the message to one line.
  EXPECT_EQ(result.errors.rfind("quelvox-pack: ", 0), 0u) << result.errors;
  EXPECT_EQ(testing_support::countOf(result.errors, "\n"), 1) << result.errors;
  // readFile also gives "" for a file that does not exist, which is the expected state here.
  EXPECT_EQ(readFile(output), "") << "no output file is written";
}

// The last argument names each test after its case. googletest needs these names to be unique and
// made of letters and digits, so a new Refusal must keep to that.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuelvoxPackRefuses,
    ::testing::Values(
        Refusal{
            "NotAWave", {"-o", "OUT", "DIR/text.wav"}, 1, "is not a WAVE file the player can play"},
        Refusal{"WaveWithoutSamples", {"-o", "OUT", "DIR/silent.wav"}, 1, "holds no samples"},
        Refusal{"MissingFile", {"-o", "OUT", "DIR/none.wav"}, 1, "cannot read"},
        Refusal{"OutputDirectoryMissing", {"-o", "DIR/no/such/out.xml", "WAVE"}, 1, "cannot write"},
        Refusal{"NoWaveFile", {"--mor", "a", "-o", "OUT"}, 2, "no WAVE file given (see"},
        Refusal{"WaveTakenAsText",
                {"--lab", "a", "--mor", "good.wav"},
                2,
                "no WAVE file given: --mor took 'good.wav' as its text (the WAVE file goes after "
                "it) (see"},
        Refusal{"TwoWaveFiles", {"WAVE", "WAVE"}, 2, "more than one WAVE file"},
        Refusal{"OwnClosingTag", {"--mor", "a</mor>b", "WAVE"}, 2, "holds the tag </mor>"},
        Refusal{"AnotherKindsTag", {"--lab", "see <mk> here", "WAVE"}, 2, "holds the tag <mk>"},
        Refusal{"SoundTag", {"--f0", "</snd>", "WAVE"}, 2, "holds the tag </snd>"},
        Refusal{"KindTwice", {"--pli", "a", "--pli", "b", "WAVE"}, 2, "--pli is given twice"},
        Refusal{"UnknownOption", {"--snd", "x", "WAVE"}, 2, "unknown option --snd"},
        Refusal{"MissingValue", {"WAVE", "--stc"}, 2, "--stc needs a value"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Writes to /dev/full fail as on a full disk. Only standard output is sent there, so the message
// still reaches the captured standard error.
TEST_F(QuelvoxPack, FailedWriteToStandardOutputIsAnError) {
  const Outcome result = run({"sh", "-c", "exec \"$0\" \"$1\" > /dev/full", kPack, wave});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find("cannot write standard output"), std::string::npos) << result.errors;
}

}  // namespace
