#include "manager/Preconnect.h"

#include <gtest/gtest.h>

#include "manager/ManagerConfig.h"

namespace RTC {
namespace detail {
namespace {

TEST(Preconnect, ParsesPortsAndPrefixesConnectorKeys) {
  const PreconnectEntry entry = parsePreconnectEntry(
      "Sender0.out?port=Receiver0.in&port=rtcname://127.0.0.1:2810/h.host_cxt/Far0.in"
      "&dataflow_type=push&interface_type=corba_cdr&dataport.subscription_type=flush"
      "&buffer.length=8");
  EXPECT_EQ(entry.from.component, "Sender0");
  EXPECT_EQ(entry.from.port, "out");
  ASSERT_EQ(entry.to.size(), 2u);
  EXPECT_EQ(entry.to[0].component, "Receiver0");
  EXPECT_EQ(entry.to[0].port, "in");
  EXPECT_EQ(entry.to[1].component, "rtcname://127.0.0.1:2810/h.host_cxt/Far0");
  EXPECT_EQ(entry.to[1].port, "in");
  EXPECT_EQ(entry.properties.getProperty("dataport.dataflow_type"), "push");
  EXPECT_EQ(entry.properties.getProperty("dataport.interface_type"), "corba_cdr");
  EXPECT_EQ(entry.properties.getProperty("dataport.subscription_type"), "flush");
  EXPECT_EQ(entry.properties.getProperty("dataport.buffer.length"), "8");
  EXPECT_FALSE(entry.properties.hasKey("port"));
  EXPECT_FALSE(entry.properties.hasKey("dataport.port"));
}

TEST(Preconnect, BlanksAroundItemsAreTrimmed) {
  const PreconnectEntry entry = parsePreconnectEntry(" A0.out ? port = B0.in & buffer.length = 4 ");
  EXPECT_EQ(entry.from.component, "A0");
  EXPECT_EQ(entry.to.at(0).component, "B0");
  EXPECT_EQ(entry.to.at(0).port, "in");
  EXPECT_EQ(entry.properties.getProperty("dataport.buffer.length"), "4");
}

TEST(Preconnect, RejectsMalformedEntries) {
  const char* const cases[] = {
      "A0.out",                       // nothing to connect to
      "A0.out?buffer.length=8",       // no port=
      "A0?port=B0.in",                // no port on the first component
      "A0.?port=B0.in",               // empty port name
      ".out?port=B0.in",              // empty component
      "A0.out?port=B0",               // no port on the peer
      "A0.out?port=B0.in&junk",       // item without '='
      "A0.out?port=B0.in&=x",         // empty key
      "A0.out?port=rtcname://h/ctx",  // peer URL without a port
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parsePreconnectEntry(text), ConfigError);
  }
}

TEST(Preconnect, RtcNameAddsTheComponentKind) {
  struct Case {
    const char* url;
    const char* server;
    std::vector<std::pair<std::string, std::string>> path;
  };
  const Case cases[] = {
      {"rtcname://127.0.0.1:2810/h.host_cxt/Comp1",
       "127.0.0.1:2810",
       {{"h", "host_cxt"}, {"Comp1", "rtc"}}},
      {"rtcname://localhost/*/Comp1.rtc", "localhost:2809", {{"*", ""}, {"Comp1", "rtc"}}},
      {"rtcname://localhost/Comp1.x", "localhost:2809", {{"Comp1.x", "rtc"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const RtcName name = parseRtcName(c.url);
    EXPECT_EQ(name.server, c.server);
    ASSERT_EQ(name.path.length(), c.path.size());
    for (CORBA::ULong i = 0; i < name.path.length(); ++i) {
      EXPECT_EQ(std::string(name.path[i].id.in()), c.path[i].first);
      EXPECT_EQ(std::string(name.path[i].kind.in()), c.path[i].second);
    }
  }
  EXPECT_TRUE(isRtcName("rtcname://h/C0"));
  EXPECT_FALSE(isRtcName("C0"));
  for (const char* bad : {"rtcname://", "rtcname:///C0", "rtcname://h", "rtcname://h/"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parseRtcName(bad), ConfigError);
  }
}

}  // namespace
}  // namespace detail
}  // namespace RTC
