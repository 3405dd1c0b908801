#include "lib/child_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace tallowmere::child_environment {
namespace {

using Entries = std::vector<std::string>;

struct WithoutCase {
  const char* name;
  Entries environment;
  Entries names;
  Entries expected;
};

class WithoutVariables : public ::testing::TestWithParam<WithoutCase> {};

TEST_P(WithoutVariables, DropsExactlyTheNamedVariables) {
  EXPECT_EQ(without_variables(GetParam().environment, GetParam().names), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WithoutVariables,
    ::testing::Values(WithoutCase{"NothingToDrop", {"HOME=/h", "PATH=/bin"}, {}, {"HOME=/h", "PATH=/bin"}},
                      WithoutCase{"OneDroppedOrderKept", {"A=1", "SWITCH=1", "B=2"}, {"SWITCH"}, {"A=1", "B=2"}},
                      // Only the whole name counts: a longer or shorter name, or the name
                      // inside a value, is another variable.
                      WithoutCase{"WholeNamesOnly",
                                  {"SWITCH_X=1", "XSWITCH=1", "SWITC=1", "OTHER=SWITCH=1", "SWITCH="},
                                  {"SWITCH"},
                                  {"SWITCH_X=1", "XSWITCH=1", "SWITC=1", "OTHER=SWITCH=1"}},
                      WithoutCase{"EntryWithoutEqualsSign", {"SWITCH", "KEEP"}, {"SWITCH"}, {"KEEP"}},
                      WithoutCase{"SeveralNames", {"A=1", "B=2", "C=3"}, {"C", "A"}, {"B=2"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChildEnvironment, AVariableSetForThisProcessOnlyIsHereAndNotInTheStartedProgramsEnvironment) {
  set_for_this_process_only("TM_CHILD_ENVIRONMENT_TEST", "1");
  ASSERT_NE(std::getenv("TM_CHILD_ENVIRONMENT_TEST"), nullptr);
  EXPECT_STREQ(std::getenv("TM_CHILD_ENVIRONMENT_TEST"), "1");
  const auto started = for_started_programs();
  EXPECT_EQ(std::count_if(started.begin(), started.end(),
                          [](const std::string& e) { return e.rfind("TM_CHILD_ENVIRONMENT_TEST=", 0) == 0; }),
            0);
  // The rest of the environment goes on as it is.
  ASSERT_NE(std::getenv("PATH"), nullptr);
  EXPECT_NE(std::find(started.begin(), started.end(), std::string("PATH=") + std::getenv("PATH")), started.end());
  // Set twice, named once.
  set_for_this_process_only("TM_CHILD_ENVIRONMENT_TEST", "2");
  EXPECT_EQ(std::count(names_for_this_process_only().begin(), names_for_this_process_only().end(),
                       "TM_CHILD_ENVIRONMENT_TEST"),
            1);
}

TEST(ChildEnvironment, ABlockIsTheNullEndedArrayOfItsEntries) {
  Block block({"A=1", "B=two"});
  char** entries = block.data();
  ASSERT_NE(entries[0], nullptr);
  EXPECT_STREQ(entries[0], "A=1");
  EXPECT_STREQ(entries[1], "B=two");
  EXPECT_EQ(entries[2], nullptr);
  Block empty({});
  EXPECT_EQ(empty.data()[0], nullptr);
}

}  // namespace
}  // namespace tallowmere::child_environment
