#include <gtest/gtest.h>

#include <stdexcept>

#include "rtcctl/NamePath.h"

namespace rtcctl {
namespace {

TEST(NamePath, ParsesServerContextsComponentAndPort) {
  const NamePath path = parseNamePath("/127.0.0.1:12345/myhost.host_cxt/Quelvox0.rtc:inSpeakData");
  EXPECT_EQ(path.host, "127.0.0.1");
  EXPECT_EQ(path.port, 12345);
  ASSERT_EQ(path.elements.size(), 2u);
  EXPECT_EQ(path.elements[0], (NameElement{"myhost", "host_cxt"}));
  EXPECT_EQ(path.elements[1], (NameElement{"Quelvox0", "rtc"}));
  EXPECT_EQ(path.portName, "inSpeakData");
  EXPECT_EQ(path.text(), "/127.0.0.1:12345/myhost.host_cxt/Quelvox0.rtc:inSpeakData");
  EXPECT_EQ(path.componentText(), "/127.0.0.1:12345/myhost.host_cxt/Quelvox0.rtc");
}

TEST(NamePath, ValidForms) {
  struct Case {
    const char* text;
    const char* host;
    int port;
    std::size_t elements;
    const char* portName;
    const char* normalised;
  };
  const Case cases[] = {
      {"/", "", NamePath::kDefaultPort, 0, "", "/"},
      {"/localhost", "localhost", 2809, 0, "", "/localhost:2809"},
      {"/localhost/", "localhost", 2809, 0, "", "/localhost:2809"},
      {"/h:1/", "h", 1, 0, "", "/h:1"},
      {"/h:65535/a/b/c.rtc", "h", 65535, 3, "", "/h:65535/a/b/c.rtc"},
      {"/h/ctx.host_cxt/", "h", 2809, 1, "", "/h:2809/ctx.host_cxt"},
      {"/[::1]:2810/X0.rtc:p", "[::1]", 2810, 1, "p", "/[::1]:2810/X0.rtc:p"},
      {"/[::1]/X0.rtc", "[::1]", 2809, 1, "", "/[::1]:2809/X0.rtc"},
      // Only the last element carries a port; a ':' further up is part of a name.
      {"/h/a:b.host_cxt/X0.rtc", "h", 2809, 2, "", "/h:2809/a:b.host_cxt/X0.rtc"},
      {"/h/X0.rtc:port:more", "h", 2809, 1, "port:more", "/h:2809/X0.rtc:port:more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const NamePath path = parseNamePath(c.text);
    EXPECT_EQ(path.host, c.host);
    EXPECT_EQ(path.port, c.port);
    EXPECT_EQ(path.elements.size(), c.elements);
    EXPECT_EQ(path.portName, c.portName);
    EXPECT_EQ(path.text(), c.normalised);
  }
}

TEST(NamePath, RejectsMalformedPaths) {
  const char* const cases[] = {
      "",                  // empty
      "localhost/X0.rtc",  // relative
      "//X0.rtc",          // empty server
      "/h//X0.rtc",        // empty element
      "/h/ctx//",          // empty element before the trailing '/'
      "/h:/X0.rtc",        // empty server port
      "/h:0/X0.rtc",       // port out of range
      "/h:65536/X0.rtc",   // port out of range
      "/h:123456/X0.rtc",  // too many digits
      "/h:12a/X0.rtc",     // not a number
      "/h:-1/X0.rtc",      // not a number
      "/:2809/X0.rtc",     // no host
      "/[::1/X0.rtc",      // unclosed bracket
      "/[::1]x/X0.rtc",    // junk after the bracket
      "/h/X0.rtc:",        // empty port name
      "/h/:port",          // port name with no component
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parseNamePath(text), std::invalid_argument);
  }
}

TEST(NameElement, SplitsAtTheLastDot) {
  struct Case {
    const char* text;
    NameElement element;
  };
  const Case cases[] = {
      {"Quelvox0.rtc", {"Quelvox0", "rtc"}},
      {"my.host.name.host_cxt", {"my.host.name", "host_cxt"}},
      {"plain", {"plain", ""}},
      {"trailing.", {"trailing", ""}},
      {".rtc", {"", "rtc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(splitNameElement(c.text), c.element);
  }
  EXPECT_EQ(formatNameElement({"my.host", "host_cxt"}), "my.host.host_cxt");
  EXPECT_EQ(formatNameElement({"plain", ""}), "plain");
}

}  // namespace
}  // namespace rtcctl
