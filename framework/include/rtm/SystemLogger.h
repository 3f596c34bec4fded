// RTC::Logger and the RTC_ERROR ... RTC_PARANOID macros.
//
// The macros write through a `rtclog` in scope, printf-style with double
// parentheses: RTC_WARN(("buffer full on %s", name)). Records below the
// configured `logger.log_level` cost one comparison. The sink (file, stdout
// or stderr) is process-wide and thread-safe; the manager configures it.
#ifndef RTM_SYSTEMLOGGER_H
#define RTM_SYSTEMLOGGER_H

#include <string>

namespace coil {
class Properties;
}

namespace RTC {

class Logger {
 public:
  enum Level {
    RTL_SILENT,
    RTL_FATAL,
    RTL_ERROR,
    RTL_WARN,
    RTL_INFO,
    RTL_DEBUG,
    RTL_TRACE,
    RTL_VERBOSE,
    RTL_PARANOID
  };

  /// Writes one record at a fixed level; used by the macros.
  class Writer {
   public:
    Writer(const Logger& logger, Level level) : m_logger(logger), m_level(level) {}
    void operator()(const char* format, ...) const __attribute__((format(printf, 2, 3)));
   private:
    const Logger& m_logger;
    Level m_level;
  };

  explicit Logger(const char* name = "");
  void setName(const char* name) { m_name = name; }
  const std::string& getName() const { return m_name; }

  /// True when records at `level` reach the sink.
  static bool isEnabled(Level level);
  Writer writer(Level level) const { return Writer(*this, level); }
  void write(Level level, const std::string& message) const;

  /// Sets up the process-wide sink from `logger.enable`, `logger.file_name`
  /// and `logger.log_level`; "%p" in the file name becomes the process id.
  static void configure(const coil::Properties& config);
  /// Parses "WARN", "info" ...; returns false on an unknown name.
  static bool parseLevel(const std::string& name, Level& level);

 private:
  std::string m_name;
};

}  // namespace RTC

#define RTC_LOG_AT_(level, args)                          \
  do {                                                    \
    if (::RTC::Logger::isEnabled(level)) rtclog.writer(level) args; \
  } while (0)
#define RTC_LOG_STR_AT_(level, str)                        \
  do {                                                     \
    if (::RTC::Logger::isEnabled(level)) rtclog.write(level, (str)); \
  } while (0)

#define RTC_FATAL(args) RTC_LOG_AT_(::RTC::Logger::RTL_FATAL, args)
#define RTC_ERROR(args) RTC_LOG_AT_(::RTC::Logger::RTL_ERROR, args)
#define RTC_WARN(args) RTC_LOG_AT_(::RTC::Logger::RTL_WARN, args)
#define RTC_INFO(args) RTC_LOG_AT_(::RTC::Logger::RTL_INFO, args)
#define RTC_DEBUG(args) RTC_LOG_AT_(::RTC::Logger::RTL_DEBUG, args)
#define RTC_TRACE(args) RTC_LOG_AT_(::RTC::Logger::RTL_TRACE, args)
#define RTC_VERBOSE(args) RTC_LOG_AT_(::RTC::Logger::RTL_VERBOSE, args)
#define RTC_PARANOID(args) RTC_LOG_AT_(::RTC::Logger::RTL_PARANOID, args)

#define RTC_FATAL_STR(str) RTC_LOG_STR_AT_(::RTC::Logger::RTL_FATAL, str)
#define RTC_ERROR_STR(str) RTC_LOG_STR_AT_(::RTC::Logger::RTL_ERROR, str)
#define RTC_WARN_STR(str) RTC_LOG_STR_AT_(::RTC::Logger::RTL_WARN, str)
#define RTC_INFO_STR(str) RTC_LOG_STR_AT_(::RTC::Logger::RTL_INFO, str)
#define RTC_DEBUG_STR(str) RTC_LOG_STR_AT_(::RTC::Logger::RTL_DEBUG, str)
#define RTC_TRACE_STR(str) RTC_LOG_STR_AT_(::RTC::Logger::RTL_TRACE, str)
#define RTC_VERBOSE_STR(str) RTC_LOG_STR_AT_(::RTC::Logger::RTL_VERBOSE, str)
#define RTC_PARANOID_STR(str) RTC_LOG_STR_AT_(::RTC::Logger::RTL_PARANOID, str)

#endif
