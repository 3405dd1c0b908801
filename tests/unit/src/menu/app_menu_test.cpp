/*
 * Checks the menu bar's structure, the details behind its About item and how installing it reports
 * failure. Menu trees are flattened to one text line per item, so a level can be compared as a
 * list and a mismatch shows readable lines. Building the menu needs just the configuration, while
 * installing it also needs an app on a backend.
 */
#include "src/menu/app_menu.h"

#include <gtest/gtest.h>

#include "shell/fake/fake_backend.h"

namespace tallowmere::menu {
namespace {

using shell::MenuItem;
using shell::StandardItem;
using Kind = MenuItem::Kind;

// One line per item: kind, then id, label and accelerator where they apply.
std::vector<std::string> describe(const std::vector<MenuItem>& items) {
  // Covers one level only: a submenu gives its label, and the caller describes its children
  // separately. The enabled check runs for each item on the way, so every comparison made through
  // this function also covers that.
  std::vector<std::string> out;
  for (const auto& item : items) {
    EXPECT_TRUE(item.enabled);
    switch (item.kind) {
      case Kind::Custom:
        // An item without an accelerator still gets the last divider, so its line ends in "| ", as
        // the one for the update check does.
        out.push_back("custom " + item.id + " | " + item.label + " | " + item.accelerator);
        break;
      case Kind::Separator:
        out.push_back("---");
        break;
      case Kind::Standard:
        out.push_back("standard " + std::to_string(static_cast<int>(item.standard)));
        break;
      case Kind::Check:
        out.push_back("check " + item.id);
        break;
      case Kind::Submenu:
        out.push_back("submenu " + item.label);
        break;
    }
  }
  return out;
}

// Has to format exactly as the Standard case in describe does, since the expected lists are built
// from it.
std::string standard(StandardItem which) { return "standard " + std::to_string(static_cast<int>(which)); }

TEST(AppMenu, FourSubmenusWithTheirItemsInOrder) {
  const auto& config = config::app_config();
  auto bar = build_app_menu(config);
  // Fatal on a mismatch, because the lines below index the four submenus.
  ASSERT_EQ(describe(bar.items),
            (std::vector<std::string>{"submenu Tallowmere", "submenu Edit", "submenu View", "submenu Window"}));

  // The escaped bytes are the UTF-8 form of the ellipsis character.
  EXPECT_EQ(describe(bar.items[0].children),
            (std::vector<std::string>{standard(StandardItem::About),
                                      "custom menu-check-updates | Check for Updates\xE2\x80\xA6 | ", "---",
                                      standard(StandardItem::Hide), standard(StandardItem::HideOthers),
                                      standard(StandardItem::ShowAll), "---", standard(StandardItem::Quit)}));
  EXPECT_EQ(describe(bar.items[1].children),
            (std::vector<std::string>{standard(StandardItem::Undo), standard(StandardItem::Redo), "---",
                                      standard(StandardItem::Cut), standard(StandardItem::Copy),
                                      standard(StandardItem::Paste), standard(StandardItem::SelectAll)}));
  EXPECT_EQ(
      describe(bar.items[2].children),
      (std::vector<std::string>{"custom menu-back | Back | CmdOrCtrl+[", "custom menu-forward | Forward | CmdOrCtrl+]",
                                "---", "custom menu-reload | Reload | CmdOrCtrl+R", "---",
                                "custom menu-lock | Lock Screen | CmdOrCtrl+Shift+L"}));
  EXPECT_EQ(describe(bar.items[3].children),
            (std::vector<std::string>{standard(StandardItem::Minimize), standard(StandardItem::CloseWindow)}));
}

TEST(AppMenu, AboutItemCarriesNameVersionAndWebsiteOnly) {
  auto bar = build_app_menu(config::app_config());
  // The first child of the first submenu, as the order test above lays down.
  const MenuItem& about = bar.items[0].children[0];
  EXPECT_EQ(about.label, "About Tallowmere");
  EXPECT_EQ(about.about.name, "Tallowmere");
  EXPECT_EQ(about.about.version, config::app_config().version);
  EXPECT_FALSE(about.about.version.empty());
  EXPECT_EQ(about.about.website, "https://" + config::APP_DOMAIN);
  // The website is the bare origin, with no path or trailing slash.
  EXPECT_EQ(about.about.website, config::ORIGIN);
}

TEST(AppMenu, InstallsTheMenuBarAndReportsAFailure) {
  auto backend = std::make_shared<shell::fake::FakeBackend>();
  auto app = shell::AppBuilder().build(backend);
  ASSERT_TRUE(app.ok());
  ASSERT_TRUE(install_app_menu(**app, config::app_config()).ok());
  EXPECT_EQ(backend->menu_bar().items.size(), 4u);

  // From here the backend refuses menus, so the second install fails on an app where the first one
  // worked. The backend's message must come through unchanged.
  backend->fail_menu_bar("menus unavailable");
  auto status = install_app_menu(**app, config::app_config());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "menus unavailable");
}

}  // namespace
}  // namespace tallowmere::menu
