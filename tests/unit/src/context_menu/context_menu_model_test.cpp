/*
 * Checks the context menu from both ends: which items are offered for what lies under the pointer,
 * and what a chosen item sets off. Requests go into context_menu_items and come back as entries,
 * which are flattened to text so that a whole menu, with its order, separators and disabled items,
 * is compared at once. The hooks are then tested with an environment of recording callbacks,
 * including the save target, whose file name follows the rules tested in SaveAsName.
 */
#include "src/context_menu/context_menu_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/context_menu/context_menu_hooks.h"
#include "tests/support/fake_app.h"

namespace tallowmere::context_menu {
namespace {

using shell::ContextEntry;
using shell::ContextItem;
using shell::ContextMenuRequest;

// The items as their labels, "-" for a separator, "[editing]" for the
// engine's editing items and a trailing "(off)" for a disabled item.
std::vector<std::string> labels(const std::vector<ContextEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    std::string text = e.item == ContextItem::Separator       ? "-"
                       : e.item == ContextItem::EngineEditing ? "[editing]"
                                                              : std::string(shell::context_item_label(e.item));
    // Added to separators and editing items as well, so one that is unexpectedly disabled reads "-
    // (off)" and fails the comparison.
    if (!e.enabled) text += " (off)";
    out.push_back(text);
  }
  return out;
}

using Labels = std::vector<std::string>;

TEST(ContextMenuItems, ByWhatLiesUnderThePointer) {
  const std::string app = "https://tallowmere.test/desktop";
  // The menu of an app page with no history. It is shared by the plain page row and the selection
  // row, where the editing items and a separator go in front of it.
  const Labels page_items = {"Back (off)",        "Forward (off)",        "Reload", "-",
                             "Copy Page Address", "Open Page in Browser", "-",      "Reset Site Permissions"};
  struct Row {
    const char* name;
    ContextMenuRequest request;
    Labels expected;
  };
  // The page is the same app page each time, so differences between the link rows come from the
  // link alone.
  auto link = [&](std::string url) {
    ContextMenuRequest r;
    r.page_url = app;
    r.link_url = std::move(url);
    return r;
  };
  auto image = [&](std::string url) {
    ContextMenuRequest r;
    r.page_url = app;
    r.image_url = std::move(url);
    return r;
  };
  // A foreign link around an image of the app: the link's items come first, with the browser item
  // the foreign host brings, then a separator and the image's items.
  ContextMenuRequest linked_image = link("https://foreign.test/gallery");
  linked_image.image_url = "https://tallowmere.test/pic.png";
  ContextMenuRequest field;
  field.page_url = app;
  field.editable = true;
  field.link_url = "https://foreign.test/";  // an editable link is still a text field
  ContextMenuRequest selected;
  selected.page_url = app;
  selected.selection = true;
  ContextMenuRequest history;
  history.page_url = app;
  history.can_go_back = true;
  history.can_go_forward = true;
  ContextMenuRequest marketing_http;
  marketing_http.page_url = "http://tallowmere.test/";
  // A data page has no web address to copy or to open in a browser, so just the history items and
  // Reload remain.
  ContextMenuRequest offline;
  offline.page_url = "data:text/html,offline";
  ContextMenuRequest plain;
  plain.page_url = app;
  ContextMenuRequest foreign_page;
  foreign_page.page_url = "https://foreign.test/";

  Labels selected_items = {"[editing]", "-"};
  selected_items.insert(selected_items.end(), page_items.begin(), page_items.end());

  // "Open Link in Browser" appears for web links outside the app's domain: a subdomain counts as
  // the app's, "nottallowmere.test" does not, and mailto and javascript links go without it. An
  // image can be saved from https or data, while a file address offers copying alone. "Reset Site
  // Permissions" and its separator need an https page of the app, so the http page and the foreign
  // page end at "Open Page in Browser".
  const Row rows[] = {
      {"app link", link("https://tallowmere.test/cases"), {"Open Link", "Copy Link Address"}},
      {"subdomain link", link("https://files.tallowmere.test/x"), {"Open Link", "Copy Link Address"}},
      {"foreign link", link("https://foreign.test/page"), {"Open Link", "Copy Link Address", "Open Link in Browser"}},
      {"look-alike host",
       link("https://nottallowmere.test/"),
       {"Open Link", "Copy Link Address", "Open Link in Browser"}},
      {"mail link", link("mailto:a@b.test"), {"Open Link", "Copy Link Address"}},
      {"script link", link("javascript:void(0)"), {"Open Link", "Copy Link Address"}},
      {"image", image("https://cdn.foreign.test/pic.png"), {"Copy Image", "Save Image As\u2026"}},
      {"data image", image("data:image/png;base64,iVBORw0KGgo="), {"Copy Image", "Save Image As\u2026"}},
      {"file image", image("file:///etc/passwd"), {"Copy Image"}},
      {"linked image",
       linked_image,
       {"Open Link", "Copy Link Address", "Open Link in Browser", "-", "Copy Image", "Save Image As\u2026"}},
      {"text field", field, {"[editing]"}},
      {"selection", selected, selected_items},
      {"page", plain, page_items},
      {"page with history",
       history,
       {"Back", "Forward", "Reload", "-", "Copy Page Address", "Open Page in Browser", "-", "Reset Site Permissions"}},
      {"http app page",
       marketing_http,
       {"Back (off)", "Forward (off)", "Reload", "-", "Copy Page Address", "Open Page in Browser"}},
      {"foreign page",
       foreign_page,
       {"Back (off)", "Forward (off)", "Reload", "-", "Copy Page Address", "Open Page in Browser"}},
      {"offline page", offline, {"Back (off)", "Forward (off)", "Reload"}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(labels(context_menu_items(row.request)), row.expected) << row.name;
  }
}

TEST(ContextMenuItems, NeverAnItemThatOpensAWindow) {
  // Every item the model can produce, under every context above, is one of
  // the program's; the labels of the engine's window items never appear.
  for (const char* label : {"Open Link in New Window", "Open Image in New Window", "Inspect Element"}) {
    // Walks the enum by number, which relies on the values being contiguous from 0 with Separator
    // last. An item added after Separator would fall outside this loop.
    for (int item = 0; item <= static_cast<int>(ContextItem::Separator); ++item) {
      EXPECT_NE(shell::context_item_label(static_cast<ContextItem>(item)), label);
    }
  }
}

TEST(SaveAsName, TheImagesOwnNameOrImage) {
  // The name is the last path segment without the query; when that is empty, or the address has no
  // ordinary path, it is "image". Percent escapes are left encoded, so "..%2F..%2Fetc%2Fpasswd" is
  // one segment and loses only its two leading dots, and the result holds no real slash.
  const std::pair<const char*, const char*> rows[] = {
      {"https://tallowmere.test/media/chart.png?size=2", "chart.png"},
      {"https://tallowmere.test/media/", "image"},
      {"https://tallowmere.test/..%2F..%2Fetc%2Fpasswd", "%2F..%2Fetc%2Fpasswd"},  // no leading dots
      {"https://tallowmere.test/.hidden", "hidden"},
      {"data:image/png;base64,iVBORw0KGgo=", "image"},
      {"blob:https://tallowmere.test/5f0c", "image"},
      {"not a url", "image"},
  };
  for (const auto& [url, name] : rows) EXPECT_EQ(save_as_name(url), name) << url;
}

TEST(ContextMenuHooks, ActionsReachTheirDoers) {
  // One list for each callback, so an action that reaches the wrong one shows up as an extra entry
  // there and a missing entry in its own list.
  std::vector<std::string> opened, reset, menu;
  ContextMenuEnvironment env;
  env.open_externally = [&](const std::string& a) { opened.push_back(a); };
  env.reset_permissions = [&](const std::string& o) { reset.push_back(o); };
  env.menu_action = [&](const char* id) { menu.push_back(id); };
  env.download_folder = [] { return Result<std::string>(std::string("/home/u/Downloads")); };
  shell::WebViewHooks hooks;
  add_context_menu_hooks(hooks, env);

  navigation::testing::FakeApp fake;
  auto window = fake.open_window("main", {});
  ContextMenuRequest request;
  request.page_url = "https://app.tallowmere.test:8443/cases/7?tab=2";
  request.link_url = "https://foreign.test/doc";
  request.image_url = "https://tallowmere.test/a/photo.jpg";
  // Seven actions go in and six calls are expected: two to the browser, one reset and three menu
  // actions. OpenLink reaches none of these callbacks.
  for (auto item : {ContextItem::OpenLinkInBrowser, ContextItem::OpenPageInBrowser, ContextItem::ResetSitePermissions,
                    ContextItem::Back, ContextItem::Forward, ContextItem::Reload, ContextItem::OpenLink}) {
    hooks.on_context_action(*window, item, request);
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"https://foreign.test/doc", request.page_url}));
  // Permissions are reset for an origin, so path and query are cut off but the port stays: ":8443"
  // must survive.
  EXPECT_EQ(reset, (std::vector<std::string>{"https://app.tallowmere.test:8443"}));
  EXPECT_EQ(menu, (std::vector<std::string>{"menu-back", "menu-forward", "menu-reload"}));
  auto target = hooks.on_save_as(request);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->folder, "/home/u/Downloads");
  EXPECT_EQ(target->file_name, "photo.jpg");

  env.download_folder = [] { return Result<std::string>(fail("no home")); };
  // Added again after the environment changed, so that the failing folder is the one in use.
  // Without a folder there is no save target, even though the image has a usable name.
  add_context_menu_hooks(hooks, env);
  EXPECT_FALSE(hooks.on_save_as(request));
}

}  // namespace
}  // namespace tallowmere::context_menu
