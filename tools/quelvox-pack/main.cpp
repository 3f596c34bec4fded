// quelvox-pack: makes a speech packet for the wave player from a WAVE file
// and annotation texts, to a file or to standard output.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Base64Codec.h"
#include "PacketWriter.h"
#include "WaveImage.h"

namespace {

// Keeps the packet (4/3 of the image) well inside the ORB's message limit.
const std::uint32_t kMaxWaveBytes = 128u * 1024 * 1024;
// Lies above every character code, so a kind's option value cannot collide with 'o', 'h', ':' or
// '?'. Kind i gets 256 + i: --mor is 256, --bxmor is 258.
const int kFirstKindOption = 256;

const char* const kUsage =
    "Usage: quelvox-pack [-o FILE] [--KIND TEXT]... WAVE-FILE\n"
    "Makes a speech packet for the Quelvox wave player: the WAVE file as Base64\n"
    "between <snd> and </snd>, then one annotation element per --KIND option.\n"
    "\n"
    "  -o, --output FILE  write the packet to FILE (default: standard output)\n"
    "  --mor TEXT         <mor>TEXT</mor>; likewise --cab, --bxmor, --xmor, --pli,\n"
    "                     --stc, --lab, --mk and --f0, at most once each\n"
    "  -h, --help         show this help\n"
    "\n"
    "The WAVE file must be one the player can play: SDL must parse it and it must\n"
    "hold at least one sample, in at most 128 MiB. The player prints each\n"
    "annotation's text back unchanged, line breaks included, in the order above.\n"
    "It finds elements by a plain search for their tags, so a TEXT may not hold\n"
    "any tag of the packet format (<snd>, </snd>, <mor>, </mor>, ... <f0>, </f0>):\n"
    "such a text is refused. Other text, < and > included, is fine.\n"
    "Exit status: 0 on success, 1 when the packet cannot be made, 2 for bad usage.\n";

// Ends the program with status 2 and a pointer to --help.
struct UsageError {
  std::string message;
};

// Ends the program with status 1: the command line was fine but the packet could not be made.
struct Failure {
  std::string message;
};

// With help set, wavePath stays empty, as parsing returns before it looks for the file.
struct Request {
  std::string wavePath;
  std::string outputPath;  // "" for standard output
  std::vector<Annotation> annotations;
  bool help = false;
};

Request parseCommandLine(int argc, char** argv) {
  const std::vector<std::string>& kinds = annotationKindNames();
  // The kind entries borrow their name pointers from the static list behind annotationKindNames(),
  // which outlives this table.
  std::vector<option> options = {{"output", required_argument, nullptr, 'o'},
                                 {"help", no_argument, nullptr, 'h'}};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    options.push_back(
        {kinds[i].c_str(), required_argument, nullptr, kFirstKindOption + static_cast<int>(i)});
  }
  // getopt_long finds the end of the table by this zero entry.
  options.push_back({nullptr, 0, nullptr, 0});

  Request request;
  // Kept as a pointer so that it can be compared by address with the last argument: equal means
  // that the option took that whole argument, which "--mor=TEXT" does not, as its text starts
  // inside one.
  const char* lastText = nullptr;  // the last annotation text, as given
  // Silences getopt's own messages, since errors are thrown and printed by main().
  opterr = 0;
  for (;;) {
    // The leading colon makes a missing value come back as ':', apart from the '?' of an unknown
    // option.
    const int opt = getopt_long(argc, argv, ":o:h", options.data(), nullptr);
    if (opt == -1) break;
    if (opt == 'h') {
      request.help = true;
    } else if (opt == 'o') {
      request.outputPath = optarg;
    } else if (opt == ':') {
      // optopt holds the value of the option that lacks its argument: 257 gives kinds[1], so
      // "--cab"; 'o' lies below 256 and names the output option.
      const std::string name =
          optopt >= kFirstKindOption
              ? "--" + kinds[static_cast<std::size_t>(optopt - kFirstKindOption)]
              : "-o/--output";
      throw UsageError{name + " needs a value"};
    } else if (opt == '?') {
      throw UsageError{std::string("unknown option ") + argv[optind - 1]};
    } else {
      const std::string& kind = kinds[static_cast<std::size_t>(opt - kFirstKindOption)];
      // speechPacket() writes one text per kind, so a repeated option is refused here instead of
      // losing its second text.
      for (const Annotation& a : request.annotations) {
        if (a.kind == kind) throw UsageError{"--" + kind + " is given twice"};
      }
      const std::string problem = annotationTextProblem(optarg);
      if (!problem.empty()) {
        throw UsageError{"the --" + kind +
                         " text cannot be printed back by the player: " + problem};
      }
      request.annotations.push_back({kind, optarg});
      lastText = optarg;
    }
  }
  // Help wins over a missing or surplus WAVE file, but a bad option anywhere on the line has
  // already thrown in the loop.
  if (request.help) return request;
  if (optind >= argc) {
    // "--mor good.wav": the option took the file as its text.
    if (lastText != nullptr && lastText == argv[argc - 1]) {
      throw UsageError{"no WAVE file given: --" + request.annotations.back().kind + " took '" +
                       lastText + "' as its text (the WAVE file goes after it)"};
    }
    throw UsageError{"no WAVE file given"};
  }
  if (optind + 1 < argc) throw UsageError{"more than one WAVE file given"};
  request.wavePath = argv[optind];
  return request;
}

// Learns the size by seeking to the end, so the input must be seekable; a pipe fails at the size
// test.
std::string readWaveFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{"cannot read " + path + ": " + std::strerror(errno)};
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) throw Failure{"cannot read " + path};
  // Checked before the buffer is allocated. The limit, 134217728 bytes, also fits the 32-bit casts
  // that run() applies to the size.
  if (size > static_cast<std::streamoff>(kMaxWaveBytes)) {
    throw Failure{path + " is larger than 128 MiB"};
  }
  std::string data(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  // A file that shrank since it was measured gives a short read, which counts as a failure too.
  if (!in.read(&data[0], size)) throw Failure{"cannot read " + path};
  return data;
}

// Loops because write() may accept only part of the data; `name` serves the error message alone.
void writeAll(int fd, const std::string& text, const std::string& name) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure as well, or the loop could repeat without progress.
    if (n <= 0) throw Failure{"cannot write " + name + ": " + std::strerror(errno)};
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Writes through a temporary file beside `path`, so that a failed write
// leaves an existing file as it was.
void writeFile(const std::string& path, const std::string& text) {
  // mkstemp() replaces the X's in place. Staying in the target's directory keeps both names on one
  // file system, which rename() needs.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(&temporary[0]);
  if (fd < 0) throw Failure{"cannot write " + path + ": " + std::strerror(errno)};
  try {
    // The mask can only be read by setting it, so it is put back at once. mkstemp() creates the
    // file for its owner alone; with a mask of 022 this makes it 0644, like an ordinary new file.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    writeAll(fd, text, path);
    // Some file systems report a write error only at close, so the result is tested before the
    // rename.
    if (close(fd) != 0) throw Failure{"cannot write " + path + ": " + std::strerror(errno)};
  } catch (...) {
    close(fd);
    unlink(temporary.c_str());
    throw;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    // Saved first, as unlink() may overwrite errno.
    const std::string reason = std::strerror(errno);
    unlink(temporary.c_str());
    throw Failure{"cannot write " + path + ": " + reason};
  }
}

// Reads, checks and encodes before any output is opened, so a refused WAVE file leaves the output
// file as it was.
void run(const Request& request) {
  const std::string wave = readWaveFile(request.wavePath);
  const WaveCheck check = checkWaveImage(wave.data(), static_cast<std::uint32_t>(wave.size()));
  if (!check.playable) {
    throw Failure{request.wavePath + " is not a WAVE file the player can play: " + check.reason};
  }
  Base64Codec codec;
  const char* base64 = codec.encode(wave.data(), static_cast<std::int32_t>(wave.size()));
  const std::string packet = speechPacket(base64, request.annotations);
  if (request.outputPath.empty()) {
    writeAll(STDOUT_FILENO, packet, "standard output");
  } else {
    writeFile(request.outputPath, packet);
  }
}

}  // namespace

// UsageError and Failure do not derive from std::exception, so each needs its own handler; the
// last one takes library errors such as a failed allocation.
int main(int argc, char** argv) {
  try {
    const Request request = parseCommandLine(argc, argv);
    if (request.help) {
      std::cout << kUsage;
      return 0;
    }
    run(request);
    return 0;
  } catch (const UsageError& e) {
    std::cerr << "quelvox-pack: " << e.message << " (see quelvox-pack --help)" << std::endl;
    return 2;
  } catch (const Failure& e) {
    std::cerr << "quelvox-pack: " << e.message << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "quelvox-pack: " << e.what() << std::endl;
    return 1;
  }
}
