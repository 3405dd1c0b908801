#include "config/config.h"

#include <gtest/gtest.h>

namespace tallowmere::config {
namespace {

TEST(Config, DefaultIconIs32By32Rgba) {
  const auto& icon = app_config().default_window_icon;
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  EXPECT_EQ(icon->rgba.size(), 4096u);
}

TEST(Config, TheSemanticVersionIsTheVersionText) {
  const auto& config = app_config();
  auto parsed = semver::Version::parse(config.version);
  ASSERT_TRUE(parsed.ok()) << parsed.error().text();
  EXPECT_EQ(config.semantic_version, *parsed);
  EXPECT_EQ(config.semantic_version.to_string(), config.version);
}

}  // namespace
}  // namespace tallowmere::config
