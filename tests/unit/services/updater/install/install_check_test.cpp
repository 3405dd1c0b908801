#include "services/updater/install/install_check.h"

#include <gtest/gtest.h>

namespace tallowmere::updater {
namespace {

TEST(JudgeBundleVersion, OnlyTheOfferedVersionAndOnlyWhenNewer) {
  struct Case {
    std::optional<std::string> recorded;
    const char* offered;
    const char* running;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {"0.2.0", "0.2.0", "0.1.3", ""},
      {"0.2.0-rc.1", "0.2.0-rc.1", "0.1.3", ""},
      {"0.1.4+build.2", "0.1.4+build.2", "0.1.4+build.1", ""},
      {std::nullopt, "0.2.0", "0.1.3", "the new bundle records no version"},
      // An old signed package offered under a new version number.
      {"0.1.0", "9.9.9", "0.1.3", "the new bundle is version 0.1.0, not the offered 9.9.9"},
      // The same version in another spelling is not the one offered.
      {"0.2.0+1", "0.2.0", "0.1.3", "the new bundle is version 0.2.0+1, not the offered 0.2.0"},
      // A feed that offers an old version with its own old package.
      {"0.1.0", "0.1.0", "0.1.3", "the new bundle's version 0.1.0 is not newer than the running 0.1.3"},
      {"0.1.3", "0.1.3", "0.1.3", "the new bundle's version 0.1.3 is not newer than the running 0.1.3"},
      {"0.2.0-rc.1", "0.2.0-rc.1", "0.2.0", "the new bundle's version 0.2.0-rc.1 is not newer than the running 0.2.0"},
      {"v0.2.0", "v0.2.0", "0.1.3", "the new bundle's version v0.2.0 is not newer than the running 0.1.3"},
      {"0.2.0", "0.2.0", "", "the new bundle's version 0.2.0 is not newer than the running "},
  };
  for (const auto& c : cases) {
    auto verdict = judge_bundle_version(c.recorded, c.offered, c.running);
    const std::string label = c.recorded.value_or("(none)") + " as " + c.offered + " over " + c.running;
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(verdict.ok()) << label << ": " << verdict.error().message;
      continue;
    }
    ASSERT_FALSE(verdict.ok()) << label;
    EXPECT_EQ(verdict.error().kind, UpdateErrorKind::IoFailure) << label;
    EXPECT_EQ(verdict.error().message, c.message) << label;
  }
}

}  // namespace
}  // namespace tallowmere::updater
