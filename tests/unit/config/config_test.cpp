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

}  // namespace
}  // namespace tallowmere::config
