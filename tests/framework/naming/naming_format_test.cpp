#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "naming/NamingFormat.h"

namespace {

using RTC::detail::expandNamingFormats;
using RTC::detail::NameComponentText;
using RTC::detail::splitNamePath;

coil::Properties profile() {
  coil::Properties component;
  component.setProperty("instance_name", "Quelvox0");
  component.setProperty("type_name", "Quelvox");
  component.setProperty("version", "1.0.0");
  component.setProperty("vendor", "VenderName");
  component.setProperty("category", "Category");
  component.setProperty("implementation_id", "QuelvoxImpl");
  return component;
}

std::string hostName() {
  struct utsname names;
  EXPECT_EQ(::uname(&names), 0);
  return names.nodename;
}

TEST(NamingFormat, EveryToken) {
  const std::string pid = std::to_string(::getpid());
  const struct {
    const char* format;
    std::string name;
  } cases[] = {
      {"%h.host_cxt/%n.rtc", hostName() + ".host_cxt/Quelvox0.rtc"},
      {"%t|%m|%v|%V|%c|%i", "Quelvox|Quelvox|1.0.0|VenderName|Category|QuelvoxImpl"},
      {"%M/%p", "mgr/" + pid},
      {"100%%", "100%"},
      {"%%n", "%n"},
      {"%x and %", "%x and %"},
      {"plain.rtc", "plain.rtc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(expandNamingFormats(c.format, profile(), "mgr"), std::vector<std::string>{c.name});
  }
}

TEST(NamingFormat, CommaSeparatedFormats) {
  EXPECT_EQ(expandNamingFormats(" %n.rtc , , %c.cat_cxt/%n.rtc,", profile()),
            (std::vector<std::string>{"Quelvox0.rtc", "Category.cat_cxt/Quelvox0.rtc"}));
  EXPECT_EQ(expandNamingFormats("%M.mgr", profile()), std::vector<std::string>{"manager.mgr"});
  EXPECT_TRUE(expandNamingFormats("", profile()).empty());
}

TEST(NamingFormat, MissingProfileKeysExpandToNothing) {
  EXPECT_EQ(expandNamingFormats("%n.rtc", coil::Properties()), std::vector<std::string>{".rtc"});
}

TEST(NamePath, SplitsAtSlashesAndTheLastDot) {
  const struct {
    const char* path;
    std::vector<std::pair<std::string, std::string>> parts;
  } cases[] = {
      {"a.host_cxt/b.rtc", {{"a", "host_cxt"}, {"b", "rtc"}}},
      {"my.host.example.host_cxt/Quelvox0.rtc",
       {{"my.host.example", "host_cxt"}, {"Quelvox0", "rtc"}}},
      {"plain", {{"plain", ""}}},
      {"/lead//trail/", {{"lead", ""}, {"trail", ""}}},
      {"trailing.", {{"trailing", ""}}},
      {".rtc", {{"", "rtc"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::pair<std::string, std::string>> parts;
    for (const NameComponentText& part : splitNamePath(c.path))
      parts.emplace_back(part.id, part.kind);
    EXPECT_EQ(parts, c.parts);
  }
}

}  // namespace
