/*
 * Checks coil::Properties as a key-value store with two layers, a value and a default for a key: a
 * lookup takes the value first, then the default, then the caller's fallback or an empty string.
 * The tests fill an object from the shared profile table or by hand, then go through overriding,
 * removal, merging with << and cutting out a subtree. Each test builds its own objects, so their
 * order does not matter.
 */
#include <coil/Properties.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A component profile table: 11 pairs and the closing empty key, followed by
// strings that must never be read.
// clang-format off
const char* kProfile[] = {
    "implementation_id", "Quelvox",
    "type_name",         "Quelvox",
    "description",       "Wave Play Component",
    "version",           "1.0.0",
    "vendor",            "VenderName",
    "category",          "Category",
    "activity_type",     "SPORADIC",
    "kind",              "DataFlowComponent",
    "max_instance",      "1",
    "language",          "C++",
    "lang_type",         "compile",
    "",
    "behind_the_end",    "never read"};
// clang-format on

TEST(Properties, ArrayConstructorStopsAtTheEmptyKey) {
  // The count is far larger than the table, so the empty key alone has to end the reading; going
  // on would run past the end of kProfile.
  coil::Properties profile(kProfile, 0x7fffffff);

  EXPECT_EQ(profile.size(), 11u);
  for (int i = 0; i < 22; i += 2) {
    SCOPED_TRACE(kProfile[i]);
    EXPECT_EQ(profile.getProperty(kProfile[i]), kProfile[i + 1]);
  }
  EXPECT_FALSE(profile.hasKey("behind_the_end"));
  EXPECT_FALSE(profile.hasKey(""));
}

TEST(Properties, ArrayConstructorStopsAtTheCount) {
  const struct {
    // Counts strings, not pairs, and a key left without its value is dropped: 3 gives one pair. At
    // 23 the last string counted is the empty key, so it stays at 11.
    long count;
    std::size_t pairs;
  } cases[] = {{-1, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {22, 11}, {23, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    coil::Properties profile(kProfile, c.count);
    EXPECT_EQ(profile.size(), c.pairs);
  }
  EXPECT_EQ(coil::Properties(nullptr).size(), 0u);
}

TEST(Properties, TableEntriesAreDefaultsThatValuesOverride) {
  coil::Properties profile(kProfile, 0x7fffffff);
  EXPECT_EQ(profile.getDefault("version"), "1.0.0");

  EXPECT_EQ(profile.setProperty("version", "2.0.0"), "1.0.0");
  EXPECT_EQ(profile.getProperty("version"), "2.0.0");
  EXPECT_EQ(profile.getDefault("version"), "1.0.0");

  // An explicitly empty value is a value, not a fall-back to the default.
  profile.setProperty("vendor", "");
  EXPECT_EQ(profile.getProperty("vendor"), "");

  // Removal takes the default along with the value; otherwise the lookup below would fall back to
  // 1.0.0.
  profile.removeProperty("version");
  EXPECT_FALSE(profile.hasKey("version"));
  EXPECT_EQ(profile.getProperty("version"), "");
}

TEST(Properties, GetPropertyWithDefault) {
  coil::Properties props(kProfile, 0x7fffffff);
  props.setProperty("set", "value");
  props.setDefault("defaulted", "fallback");

  EXPECT_EQ(props.getProperty("set", "def"), "value");
  EXPECT_EQ(props.getProperty("defaulted", "def"), "fallback");
  EXPECT_EQ(props.getProperty("missing", "def"), "def");
  EXPECT_EQ(props.getProperty("missing"), "");

  // The default is often a temporary; the result must outlive it.
  const std::string& kept = props.getProperty("missing", std::string("temporary"));
  EXPECT_EQ(kept, "temporary");
}

TEST(Properties, IndexOperatorCreatesFromTheDefault) {
  coil::Properties props;
  props.setDefault("rate", "1000");
  // The new value starts as a copy of the default, so appending gives 1000.0 while the default
  // stays 1000.
  props["rate"] += ".0";
  props["fresh"] = "x";
  EXPECT_EQ(props.getProperty("rate"), "1000.0");
  EXPECT_EQ(props.getDefault("rate"), "1000");
  EXPECT_EQ(props.getProperty("fresh"), "x");

  // The reference to const selects the overload that only looks up; the other one would create the
  // key.
  const coil::Properties& view = props;
  EXPECT_EQ(view["untouched"], "");
  EXPECT_FALSE(props.hasKey("untouched"));
}

TEST(Properties, MergeKeepsValuesOverDefaultsAndOverwritesOnlyWhatItBrings) {
  coil::Properties into;
  into.setDefault("a", "default a");
  into.setDefault("b", "default b");
  into.setProperty("c", "value c");

  coil::Properties other;
  other.setProperty("b", "other b");
  other.setDefault("d", "other default d");

  // For b the incoming value wins over the default, which stays because other brings none of its
  // own.
  into << other;
  EXPECT_EQ(into.getProperty("a"), "default a");
  EXPECT_EQ(into.getProperty("b"), "other b");
  EXPECT_EQ(into.getDefault("b"), "default b");
  EXPECT_EQ(into.getProperty("c"), "value c");
  EXPECT_EQ(into.getProperty("d"), "other default d");
  EXPECT_EQ(into.propertyNames(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(Properties, GetNodeTakesOnlyKeysBelowThePrefix) {
  coil::Properties props;
  props.setDefault("exec_cxt.periodic.rate", "1000");
  props.setProperty("exec_cxt.sync_transition", "NO");
  // Shares the letters of the prefix but has no dot after them, so it is not below exec_cxt.
  props.setProperty("exec_cxtx.other", "no");
  props.setProperty("exec_cxt", "itself");

  const coil::Properties node = props.getNode("exec_cxt");
  EXPECT_EQ(node.propertyNames(), (std::vector<std::string>{"periodic.rate", "sync_transition"}));
  EXPECT_EQ(node.getDefault("periodic.rate"), "1000");
  EXPECT_EQ(node.getProperty("sync_transition"), "NO");
}

}  // namespace
