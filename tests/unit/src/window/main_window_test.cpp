/*
 * Tests how a window definition and the config become the options a window is created with. One
 * test follows the fields, page address and icon through window_options(), and a table feeds page
 * strings to window_page_address(), which resolves them against the content base URL or returns an
 * error.
 */
#include "src/window/main_window.h"

#include <gtest/gtest.h>

#include "config/config.h"

namespace tallowmere::window {
namespace {

TEST(WindowOptions, CarryEverythingTheDefinitionSaysAndTheIcon) {
  config::Config config = config::build_config();
  // The page replaces the last path segment, so "settings.html" takes the place of "index.html"
  // and "/app/" stays.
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

  const auto made = window_options(definition, config);
  ASSERT_TRUE(made.ok()) << made.error().text();
  const shell::WindowOptions& options = *made;
  // Both types share the WindowSpec base, so one comparison covers its fields; the URL and the
  // icon are outside it and are checked separately.
  EXPECT_EQ(static_cast<const WindowSpec&>(options), static_cast<const WindowSpec&>(definition));
  EXPECT_EQ(options.url, "https://app.example/app/settings.html");
  EXPECT_EQ(options.icon.width, 1u);
  EXPECT_EQ(options.icon.rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

struct PageCase {
  const char* page;
  const char* expected;  // nullptr: refused
};

class WindowPageAddress : public ::testing::TestWithParam<PageCase> {};

TEST_P(WindowPageAddress, ResolvesThePageAgainstTheContentBaseUrl) {
  config::Config config = config::build_config();
  // The base has a directory, a query and a fragment, so the cases can show which of these
  // survive.
  config.content_base_url = "https://app.example/desk/top?x=1#f";
  config::WindowDefinition definition;
  definition.page = GetParam().page;
  const auto address = window_page_address(definition, config);
  if (GetParam().expected == nullptr) {
    // The streamed text is evaluated only when the assertion fails, so the address is read only if
    // there is one.
    ASSERT_FALSE(address.ok()) << *address;
    EXPECT_EQ(address.error().text(), std::string("the window page \"") + GetParam().page +
                                          "\" is not an address relative to https://app.example/desk/top?x=1#f");
  } else {
    ASSERT_TRUE(address.ok()) << address.error().text();
    EXPECT_EQ(*address, GetParam().expected);
  }
}

// "index.html" is a special case: plain resolution would give /desk/index.html. An empty page
// keeps the path and query but loses the fragment, "?tab=2" replaces the query, and "//host/x"
// keeps just the scheme. The refused pages have an unclosed bracket and a space in the host.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowPageAddress,
    ::testing::Values(PageCase{"index.html", "https://app.example/desk/top?x=1#f"},  // the base itself, unchanged
                      PageCase{"?tab=2", "https://app.example/desk/top?tab=2"},
                      PageCase{"#top", "https://app.example/desk/top?x=1#top"},
                      PageCase{"../a", "https://app.example/a"}, PageCase{"a/b", "https://app.example/desk/a/b"},
                      PageCase{"/root", "https://app.example/root"}, PageCase{"//host/x", "https://host/x"},
                      PageCase{"", "https://app.example/desk/top?x=1"},
                      PageCase{"https://other.example/p", "https://other.example/p"}, PageCase{"//[::1", nullptr},
                      PageCase{"https://exa mple/", nullptr}));

}  // namespace
}  // namespace tallowmere::window
