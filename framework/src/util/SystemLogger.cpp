#include <coil/Properties.h>
#include <rtm/SystemLogger.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace RTC {

namespace {

const char* const kLevelNames[] = {"SILENT", "FATAL", "ERROR",   "WARN",    "INFO",
                                   "DEBUG",  "TRACE", "VERBOSE", "PARANOID"};

// Until configure() runs, warnings and worse go to stderr so that framework
// pieces used on their own are not silent.
std::atomic<int> g_level{Logger::RTL_WARN};

// The process-wide sink. Never destroyed, so that threads still logging while
// static objects are torn down at exit find it intact; every record is
// flushed, so nothing is lost by not closing it.
class Sink {
 public:
  static Sink& instance() {
    static Sink* const sink = new Sink;
    return *sink;
  }

  void write(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fwrite(line.data(), 1, line.size(), m_stream);
    std::fflush(m_stream);
  }

  /// Switches to `stream`; closes the previous one when it was a file.
  void replace(std::FILE* stream) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stream != stdout && m_stream != stderr) std::fclose(m_stream);
    m_stream = stream;
  }

 private:
  Sink() = default;
  std::mutex m_mutex;
  std::FILE* m_stream = stderr;
};

std::string expandPid(const std::string& pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'p') {
      out += std::to_string(::getpid());
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// "2026-12-22 04:31:35.123 WARN: name: message\n", local time.
std::string formatRecord(Logger::Level level, const std::string& name, const std::string& message) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const long millis = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[40];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::snprintf(stamp + n, sizeof stamp - n, ".%03ld", millis);

  std::string line = stamp;
  line += ' ';
  line += kLevelNames[level];
  line += ": ";
  if (!name.empty()) line += name + ": ";
  // One record, one line: line breaks inside the message become blanks.
  std::size_t end = message.find_last_not_of("\r\n");
  for (std::size_t i = 0; end != std::string::npos && i <= end; ++i)
    line += (message[i] == '\n' || message[i] == '\r') ? ' ' : message[i];
  line += '\n';
  return line;
}

}  // namespace

Logger::Logger(const char* name) : m_name(name != nullptr ? name : "") {}

bool Logger::isEnabled(Level level) {
  return level != RTL_SILENT && static_cast<int>(level) <= g_level.load(std::memory_order_relaxed);
}

void Logger::write(Level level, const std::string& message) const {
  if (!isEnabled(level)) return;
  Sink::instance().write(formatRecord(level, m_name, message));
}

void Logger::Writer::operator()(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string message;
  if (length > 0) {
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    message.assign(buffer.data(), static_cast<std::size_t>(length));
  }
  va_end(args);
  m_logger.write(m_level, message);
}

bool Logger::parseLevel(const std::string& name, Level& level) {
  for (int i = RTL_SILENT; i <= RTL_PARANOID; ++i) {
    if (::strcasecmp(name.c_str(), kLevelNames[i]) == 0) {
      level = static_cast<Level>(i);
      return true;
    }
  }
  return false;
}

void Logger::configure(const coil::Properties& config) {
  const Logger framework("logger");
  Level level = RTL_INFO;
  const std::string& levelName = config.getProperty("logger.log_level");
  const bool knownLevel = levelName.empty() || parseLevel(levelName, level);
  if (::strcasecmp(config.getProperty("logger.enable", "YES").c_str(), "NO") == 0) {
    level = RTL_SILENT;
  }

  std::string fileName = config.getProperty("logger.file_name");
  if (fileName.empty()) fileName = "./rtc%p.log";
  std::FILE* stream = stderr;
  std::string openError;
  if (level == RTL_SILENT || fileName == "stderr") {
    stream = stderr;
  } else if (fileName == "stdout") {
    stream = stdout;
  } else {
    const std::string path = expandPid(fileName);
    stream = std::fopen(path.c_str(), "ae");  // not inherited by child processes
    if (stream == nullptr) {
      openError =
          "cannot open log file '" + path + "': " + std::strerror(errno) + "; logging to stderr";
      stream = stderr;
    }
  }
  Sink::instance().replace(stream);
  g_level.store(level, std::memory_order_relaxed);

  if (!openError.empty()) {
    // Shown even when the configured level would hide warnings: the user
    // asked for a log and does not get it where expected.
    Sink::instance().write(formatRecord(RTL_ERROR, framework.getName(), openError));
  }
  if (!knownLevel) {
    framework.write(RTL_WARN, "unknown logger.log_level '" + levelName + "'; using INFO");
  }
}

}  // namespace RTC
