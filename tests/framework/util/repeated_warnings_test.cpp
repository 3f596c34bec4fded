// A flood of warnings of one kind becomes the first record plus one record
// per period that says how many were held back; other kinds are not held
// back by it, and nothing is lost from the count.
#include <coil/Properties.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "util/RepeatedWarnings.h"

namespace {

using RTC::detail::RepeatedWarnings;
using testing_support::readFile;
using testing_support::TempDir;

class RepeatedWarningsTest : public testing::Test {
 protected:
  RepeatedWarningsTest() {
    coil::Properties config;
    config.setProperty("logger.file_name", m_dir.file("rtc%p.log"));
    config.setProperty("logger.log_level", "WARN");
    RTC::Logger::configure(config);
  }
  ~RepeatedWarningsTest() override {
    coil::Properties config;
    config.setProperty("logger.file_name", "stderr");
    config.setProperty("logger.log_level", "WARN");
    RTC::Logger::configure(config);
  }

  // The messages of the records logged so far, without stamp, level and name.
  std::vector<std::string> records() {
    std::istringstream log(readFile(m_dir.file("rtc" + std::to_string(::getpid()) + ".log")));
    std::vector<std::string> messages;
    std::string line;
    while (std::getline(log, line)) {
      const std::string marker = " WARN: port0: ";
      const std::size_t at = line.find(marker);
      messages.push_back(at == std::string::npos ? line : line.substr(at + marker.size()));
    }
    return messages;
  }

  // How many warnings the records stand for: one each, or one plus the
  // count a summary gives.
  static unsigned long warningsIn(const std::vector<std::string>& messages) {
    unsigned long total = 0;
    for (const std::string& message : messages) {
      const std::size_t open = message.rfind(" (");
      const bool summary = open != std::string::npos &&
                           message.find(" like it in the last ", open) != std::string::npos;
      total += summary ? std::stoul(message.substr(open + 2)) : 1;
    }
    return total;
  }

  TempDir m_dir;
};

TEST_F(RepeatedWarningsTest, FloodOfOneKindIsSummarisedOncePerPeriod) {
  const std::chrono::milliseconds period(200);
  const unsigned long sent = 3000;
  const auto start = std::chrono::steady_clock::now();
  {
    RepeatedWarnings warnings("port0", period);
    for (unsigned long i = 0; i < sent; ++i) {
      warnings.warn("full", "buffer full, sample " + std::to_string(i) + " refused");
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    EXPECT_EQ(records().front(), "buffer full, sample 0 refused");
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const std::vector<std::string> messages = records();
  // The first, one per period elapsed, and what was still held at the end.
  EXPECT_LE(messages.size(), static_cast<std::size_t>(elapsed / period) + 2);
  EXPECT_GE(messages.size(), 3u);
  EXPECT_EQ(warningsIn(messages), sent);
  EXPECT_THAT(messages.back(),
              testing::StartsWith("buffer full, sample " + std::to_string(sent - 1) + " refused"));
}

// A burst that ends: what it held back is written once its period is over,
// not only with the next warning or at the end.
TEST_F(RepeatedWarningsTest, HeldBackCountIsWrittenWhenThePeriodIsOver) {
  const std::chrono::milliseconds period(300);
  RepeatedWarnings warnings("port0", period);
  const auto first = std::chrono::steady_clock::now();
  for (int i = 1; i <= 3; ++i) warnings.warn("malformed", "malformed " + std::to_string(i));
  EXPECT_TRUE(
      testing_support::waitFor([&] { return records().size() == 2; }, std::chrono::seconds(10)))
      << testing::PrintToString(records());
  EXPECT_GE(std::chrono::steady_clock::now() - first, period);
  EXPECT_THAT(records(), testing::ElementsAre("malformed 1",
                                              testing::StartsWith("malformed 3 (2 like it in")));
  // The next one after that starts a new period.
  warnings.warn("malformed", "malformed 4");
  EXPECT_TRUE(
      testing_support::waitFor([&] { return records().size() == 3; }, std::chrono::seconds(10)));
  EXPECT_EQ(records().back(), "malformed 4");
}

TEST_F(RepeatedWarningsTest, KindsAreSummarisedApart) {
  {
    RepeatedWarnings warnings("port0", std::chrono::hours(1));
    warnings.warn("full", "full 1");
    warnings.warn("malformed", "malformed 1");
    warnings.warn("full", "full 2");
    warnings.warn("full", "full 3");
    warnings.warn("malformed", "malformed 2");
    EXPECT_THAT(records(), testing::ElementsAre("full 1", "malformed 1"));
  }
  // Held back until the end; a single one is logged as it was.
  EXPECT_THAT(records(), testing::UnorderedElementsAre("full 1", "malformed 1",
                                                       testing::StartsWith("full 3 (2 like it in"),
                                                       "malformed 2"));
}

}  // namespace
