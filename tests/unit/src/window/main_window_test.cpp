#include "src/window/main_window.h"

#include <gtest/gtest.h>

#include "config/config.h"

namespace tallowmere::window {
namespace {

TEST(WindowOptions, CarryEverythingTheDefinitionSaysAndTheIcon) {
  config::Config config = config::build_config();
  config.content_base_url = "https://app.example/app/index.html";
  config.default_window_icon = RgbaImage{1, 1, {1, 2, 3, 4}};
  config::WindowDefinition definition;
  // Every field away from its default, so that a field left behind shows.
  definition.label = "main";
  definition.title = "Title";
  definition.width = 1234;
  definition.height = 567;
  definition.min_width = 89;
  definition.min_height = 10;
  definition.center = false;
  definition.resizable = false;
  definition.maximizable = false;
  definition.minimizable = false;
  definition.closable = false;
  definition.decorations = false;
  definition.visible = false;
  definition.focused = false;
  definition.fullscreen = true;
  definition.maximized = true;
  definition.page = "settings.html";

  const shell::WindowOptions options = window_options(definition, config);
  EXPECT_EQ(static_cast<const WindowSpec&>(options), static_cast<const WindowSpec&>(definition));
  EXPECT_EQ(options.url, "https://app.example/app/settings.html");
  EXPECT_EQ(options.icon.width, 1u);
  EXPECT_EQ(options.icon.rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace tallowmere::window
