/*
 * Tests RTC::Logger through what it writes: records go out by the RTC_ macros or write() and are
 * read back from a log file or, in the death tests, from the stderr of a child process. Level and
 * sink belong to the whole process and are set by Logger::configure, so a test configures before
 * it logs and the fixture goes back to stderr at WARN afterwards. Helpers split the text into
 * lines and strip the time stamps, which differ from run to run.
 */
#include <coil/Properties.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rtm/SystemLogger.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace {

using RTC::Logger;
using testing::HasSubstr;
using testing::Not;
using testing_support::readFile;
using testing_support::TempDir;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The text after the "2026-12-22 04:31:35.123 " stamp of a record, or
// "<no stamp>" when the line does not start with one.
std::string afterStamp(const std::string& line) {
  // A 0 here stands for any digit and the other characters for themselves. Only the form is
  // checked, so a month of 99 would pass.
  const std::string shape = "0000-00-00 00:00:00.000 ";
  // Keeps the index in the loop below within the line.
  if (line.size() < shape.size()) return "<no stamp>";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == '0' ? !digit : line[i] != shape[i]) return "<no stamp>";
  }
  return line.substr(shape.size());
}

// Each test configures the process-wide sink itself; afterwards it goes back
// to stderr so that no test writes into another's directory.
class SystemLogger : public testing::Test {
 protected:
  void TearDown() override {
    coil::Properties config;
    config.setProperty("logger.file_name", "stderr");
    config.setProperty("logger.log_level", "WARN");
    Logger::configure(config);
  }

  /// Configures a file sink in m_dir at `level` and returns the file's path.
  std::string configureFile(const std::string& level) {
    coil::Properties config;
    // The logger replaces %p by the process id, which is why the returned path is built with
    // getpid().
    config.setProperty("logger.file_name", m_dir.file("rtc%p.log"));
    config.setProperty("logger.log_level", level);
    Logger::configure(config);
    return m_dir.file("rtc" + std::to_string(::getpid()) + ".log");
  }

  // gtest makes a new fixture object for each test, so each gets its own directory. It is
  // destroyed after TearDown, when the sink has already left the file.
  TempDir m_dir;
};

TEST(LoggerLevel, ParsesEveryNameInAnyCase) {
  const struct {
    const char* name;
    bool known;
    Logger::Level level;
  } cases[] = {
      {"SILENT", true, Logger::RTL_SILENT},     {"fatal", true, Logger::RTL_FATAL},
      {"Error", true, Logger::RTL_ERROR},       {"WARN", true, Logger::RTL_WARN},
      {"INFO", true, Logger::RTL_INFO},         {"debug", true, Logger::RTL_DEBUG},
      {"TRACE", true, Logger::RTL_TRACE},       {"VERBOSE", true, Logger::RTL_VERBOSE},
      {"PARANOID", true, Logger::RTL_PARANOID}, {"WARNING", false, Logger::RTL_SILENT},
      {"", false, Logger::RTL_SILENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Also the level expected for unknown names, so a parser that stored some other level before
    // returning false would fail.
    Logger::Level level = Logger::RTL_SILENT;
    EXPECT_EQ(Logger::parseLevel(c.name, level), c.known);
    EXPECT_EQ(level, c.level);
  }
}

// Before configure() only warnings and worse reach stderr. A fresh process is
// needed, hence the death-test machinery.
TEST(LoggerBeforeConfigureDeathTest, WarningsGoToStderr) {
  // In this style the child runs the test binary afresh up to the statement instead of only
  // forking, so no earlier test has configured its logger.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is anchored at both ends and holds a single record, so the INFO and DEBUG records
  // would break the match if they got through.
  EXPECT_EXIT(
      {
        Logger rtclog("early");
        RTC_INFO(("hidden"));
        RTC_WARN(("shown %d", 1));
        RTC_DEBUG_STR("hidden too");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^[-0-9]+ [0-9:.]+ WARN: early: shown 1\n$");
}

TEST(LoggerBeforeConfigureDeathTest, StderrSinkHonoursTheLevel) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        coil::Properties config;
        config.setProperty("logger.file_name", "stderr");
        config.setProperty("logger.log_level", "ERROR");
        Logger::configure(config);
        Logger rtclog("sink");
        RTC_WARN(("hidden"));
        RTC_ERROR_STR("shown");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^[-0-9]+ [0-9:.]+ ERROR: sink: shown\n$");
}

TEST_F(SystemLogger, FileSinkFormatAndLevelFilter) {
  const std::string path = configureFile("DEBUG");
  Logger rtclog("Quelvox0.inSpeakData");
  RTC_FATAL(("fatal %s", "record"));
  RTC_ERROR(("error record"));
  RTC_WARN(("buffer full %d", 3));
  RTC_INFO_STR("info record");
  RTC_DEBUG(("debug record"));
  RTC_TRACE(("trace record"));
  RTC_VERBOSE_STR("verbose record");
  RTC_PARANOID(("paranoid record"));
  Logger unnamed;
  // Without a name the name field is left out. The inner line break becomes a space and the last
  // one is dropped, so that one record stays one line.
  unnamed.write(Logger::RTL_INFO, "no name\nsecond line\n");

  EXPECT_TRUE(Logger::isEnabled(Logger::RTL_DEBUG));
  EXPECT_FALSE(Logger::isEnabled(Logger::RTL_TRACE));
  // False even though the levels from FATAL to DEBUG are on: it is a threshold, not a level to log
  // at.
  EXPECT_FALSE(Logger::isEnabled(Logger::RTL_SILENT));

  const std::vector<std::string> lines = linesOf(readFile(path));
  const std::vector<std::string> expected = {
      "FATAL: Quelvox0.inSpeakData: fatal record", "ERROR: Quelvox0.inSpeakData: error record",
      "WARN: Quelvox0.inSpeakData: buffer full 3", "INFO: Quelvox0.inSpeakData: info record",
      "DEBUG: Quelvox0.inSpeakData: debug record", "INFO: no name second line",
  };
  // Ends the test on a mismatch, because the loop below uses the index of lines for expected too.
  ASSERT_EQ(lines.size(), expected.size()) << readFile(path);
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(afterStamp(lines[i]), expected[i]);
}

TEST_F(SystemLogger, ReconfiguringAppendsAndChangesTheLevel) {
  std::string path = configureFile("INFO");
  Logger rtclog("x");
  RTC_INFO(("first"));
  // The process and the file name are the same, so this opens the same file again; the first
  // record must survive it.
  path = configureFile("ERROR");
  RTC_INFO(("second"));
  RTC_ERROR(("third"));

  const std::string text = readFile(path);
  EXPECT_THAT(text, HasSubstr("INFO: x: first"));
  EXPECT_THAT(text, Not(HasSubstr("second")));
  EXPECT_THAT(text, HasSubstr("ERROR: x: third"));
}

TEST_F(SystemLogger, DisabledWritesNothing) {
  coil::Properties config;
  config.setProperty("logger.enable", "NO");
  config.setProperty("logger.file_name", m_dir.file("off.log"));
  // The most talkative level, to show that logger.enable outranks it: not even FATAL is enabled
  // and the file is never created.
  config.setProperty("logger.log_level", "PARANOID");
  Logger::configure(config);

  Logger rtclog("x");
  RTC_FATAL(("not written"));
  EXPECT_FALSE(Logger::isEnabled(Logger::RTL_FATAL));
  EXPECT_EQ(::access(m_dir.file("off.log").c_str(), F_OK), -1);
}

TEST_F(SystemLogger, UnknownLevelFallsBackToInfoAndSaysSo) {
  const std::string path = configureFile("LOUD");
  EXPECT_TRUE(Logger::isEnabled(Logger::RTL_INFO));
  EXPECT_FALSE(Logger::isEnabled(Logger::RTL_DEBUG));
  // The complaint is in the file just configured, so it is logged after the new sink is in place,
  // and INFO lets a WARN record through.
  EXPECT_THAT(readFile(path), HasSubstr("WARN: logger: unknown logger.log_level 'LOUD'"));
}

TEST_F(SystemLogger, ConcurrentRecordsStayWholeLines) {
  const std::string path = configureFile("INFO");
  const int kThreads = 8;
  const int kRecords = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Each thread has its own Logger, but they all write to the one process-wide sink, which is
      // where records could get mixed.
      Logger rtclog(("thread" + std::to_string(t)).c_str());
      for (int i = 0; i < kRecords; ++i)
        RTC_INFO(("record %d %s", i, std::string(200, 'x').c_str()));
    });
  }
  // All threads must have finished before the file is read, or the count of 8 * 300 = 2400 lines
  // could fall short.
  for (auto& thread : threads) thread.join();

  const std::vector<std::string> lines = linesOf(readFile(path));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kRecords));
  // Every record whole, and each thread's records complete and in order.
  std::vector<int> next(kThreads, 0);
  // The blank and the 200 letters, 201 characters in all, which fit into the 255 that sscanf may
  // store in rest.
  const std::string tail = " " + std::string(200, 'x');
  for (const std::string& line : lines) {
    int thread = -1;
    int index = -1;
    char rest[256] = {};
    const std::string text = afterStamp(line);
    // The scan set stops at the first character that is neither a blank nor an x, so a record cut
    // into by another thread leaves a rest that differs from tail.
    ASSERT_EQ(std::sscanf(text.c_str(), "INFO: thread%d: record %d%255[ x]", &thread, &index, rest),
              3)
        << line;
    // Must come before next[thread], which has only kThreads elements.
    ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
    // Counts up from 0 for each thread, so a lost, repeated or swapped record shows as a wrong
    // index.
    EXPECT_EQ(index, next[thread]++) << line;
    EXPECT_EQ(rest, tail) << line;
  }
}

}  // namespace
