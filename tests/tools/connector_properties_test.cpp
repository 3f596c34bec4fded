/*
 * Checks how rtcctl completes, parses and vets connector properties before a connection is made.
 * The tests call the functions directly on property lists, so no name server or component runs.
 * The compatibility test follows the path of a connect: defaults are added to the given
 * properties, then the result is held against what each port declares. Two constant lists play the
 * ports, one accepting more than the other for some keys.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "rtcctl/ConnectorProperties.h"

namespace rtcctl {
namespace {

// Port properties as a push-only corba_cdr port declares them.
const PropertyList kInPort = {{"port.port_type", "DataInPort"},
                              {"dataport.data_type", "IDL:RTC/TimedString:1.0"},
                              {"dataport.dataflow_type", "push"},
                              {"dataport.interface_type", "corba_cdr"},
                              {"dataport.subscription_type", "Any"}};
// Unlike kInPort, this port limits the subscription type to a list, which is what lets a test make
// exactly one of the two refuse.
const PropertyList kOutPort = {{"port.port_type", "DataOutPort"},
                               {"dataport.data_type", "IDL:RTC/TimedString:1.0"},
                               {"dataport.dataflow_type", "push, pull"},
                               {"dataport.interface_type", "corba_cdr,direct"},
                               {"dataport.subscription_type", "flush,new"}};

// The comparison covers order too: the given entry stays first and the missing ones are appended
// behind it.
TEST(ConnectorProperties, DefaultsFillOnlyWhatIsMissing) {
  PropertyList properties = {{"dataport.subscription_type", "flush"}};
  addConnectorDefaults(properties, "IDL:RTC/TimedString:1.0");
  EXPECT_EQ(properties, (PropertyList{{"dataport.subscription_type", "flush"},
                                      {"dataport.dataflow_type", "push"},
                                      {"dataport.interface_type", "corba_cdr"},
                                      {"dataport.data_type", "IDL:RTC/TimedString:1.0"}}));
}

TEST(ConnectorProperties, AcceptedValues) {
  struct Case {
    const char* accepted;
    const char* value;
    bool accepts;
  };
  // The left text is a comma-separated list of what a port takes. Blanks around items are ignored,
  // so " push , pull " takes "pull", while "pus" fails because part of an item is no match. "Any"
  // in either case shown takes every value, even beside other items.
  const Case cases[] = {
      {"push", "push", true},          {"push,pull", "pull", true},
      {" push , pull ", "pull", true}, {"flush,new,periodic", "new", true},
      {"Any", "whatever", true},       {"flush,ANY", "whatever", true},
      {"push", "pull", false},         {"push", "Push", false},  // items compare exactly
      {"push,pull", "pus", false},     {"", "push", false},
      {"corba_cdr", "", false},        {"many", "x", false},  // "any" only as a whole item
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.accepted) + " <- " + c.value);
    EXPECT_EQ(acceptsValue(c.accepted, c.value), c.accepts);
  }
}

TEST(ConnectorProperties, PortTypesPairOnlyOutWithIn) {
  EXPECT_TRUE(portTypesPair("DataOutPort", "DataInPort"));
  EXPECT_TRUE(portTypesPair("DataInPort", "DataOutPort"));
  EXPECT_FALSE(portTypesPair("DataInPort", "DataInPort"));
  EXPECT_FALSE(portTypesPair("DataOutPort", "DataOutPort"));
  EXPECT_FALSE(portTypesPair("CorbaPort", "DataInPort"));
}

TEST(ConnectorProperties, IncompatibilityNamesTheRefusingPort) {
  PropertyList connector;
  addConnectorDefaults(connector, "IDL:RTC/TimedString:1.0");
  EXPECT_FALSE(findIncompatibility(connector, {kOutPort, kInPort}));

  // "periodic" is not in the "flush,new" of kOutPort, while the "Any" of kInPort takes it, so the
  // refusal must carry index 0, the place of kOutPort in the list.
  PropertyList periodic = {{"dataport.subscription_type", "periodic"}};
  addConnectorDefaults(periodic, "IDL:RTC/TimedString:1.0");
  auto mismatch = findIncompatibility(periodic, {kOutPort, kInPort});
  ASSERT_TRUE(mismatch);
  EXPECT_EQ(mismatch->portIndex, 0u);
  EXPECT_EQ(mismatch->key, "dataport.subscription_type");
  EXPECT_EQ(mismatch->value, "periodic");
  EXPECT_EQ(mismatch->accepted, "flush,new");

  // Both ports declare TimedString and would refuse TimedLong, so only the key is checked here.
  PropertyList otherType;
  addConnectorDefaults(otherType, "IDL:RTC/TimedLong:1.0");
  mismatch = findIncompatibility(otherType, {kOutPort, kInPort});
  ASSERT_TRUE(mismatch);
  EXPECT_EQ(mismatch->key, "dataport.data_type");

  // A key neither port declares is passed on unchecked.
  PropertyList extra = connector;
  extra.emplace_back("dataport.buffer.length", "8");
  EXPECT_FALSE(findIncompatibility(extra, {kOutPort, kInPort}));
}

TEST(ConnectorProperties, KeyValueArguments) {
  EXPECT_EQ(parseKeyValue("dataport.buffer.length=8"),
            (std::pair<std::string, std::string>{"dataport.buffer.length", "8"}));
  // The split is at the first '=', so " k = a=b " gives "k" and "a=b" once the outer blanks are
  // trimmed.
  EXPECT_EQ(parseKeyValue(" k = a=b "), (std::pair<std::string, std::string>{"k", "a=b"}));
  EXPECT_EQ(parseKeyValue("k="), (std::pair<std::string, std::string>{"k", ""}));
  EXPECT_THROW(parseKeyValue("novalue"), std::invalid_argument);
  EXPECT_THROW(parseKeyValue("=value"), std::invalid_argument);

  PropertyList properties;
  // Setting a key twice must leave one entry with the later value, not two entries.
  setProperty(properties, "k", "1");
  setProperty(properties, "k", "2");
  EXPECT_EQ(properties, (PropertyList{{"k", "2"}}));
  ASSERT_NE(findProperty(properties, "k"), nullptr);
  EXPECT_EQ(*findProperty(properties, "k"), "2");
  EXPECT_EQ(findProperty(properties, "missing"), nullptr);
}

}  // namespace
}  // namespace rtcctl
