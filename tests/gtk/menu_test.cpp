/*
 * Drives the native menu bar as a user would and checks what the widgets, the sink and the windows
 * show afterwards. The helpers walk the live GTK tree: find_menu_bar searches a window for its
 * bar, and find_item follows labels down to one item, which the tests then activate or read.
 * test_menu builds the shared model. Widgets are touched inside run_in_loop bodies, where
 * pump_until can turn the loop for whatever arrives later.
 */
#include <gdk/gdkkeysyms.h>

#include <thread>

#include "backend_fixture.h"
#include "shell/gtk/menu_builder.h"
#include "xtest_keys.h"

namespace tallowmere::shell::gtk::testing {
namespace {

// The label as it reads (mnemonic marks taken out).
std::string label_of(GtkWidget* item) {
  // Separators get a fixed text so that their place shows up in the label lists the tests compare.
  if (GTK_IS_SEPARATOR_MENU_ITEM(item)) return "---";
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  const char* label = child != nullptr && GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : nullptr;
  return label != nullptr ? label : "";
}

// The key that, with Alt, opens the item's submenu from the bar.
guint mnemonic_of(GtkWidget* item) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  // An item without a label gives the same value GTK returns for a label without a mnemonic, so
  // callers have one "none" to handle.
  return child != nullptr && GTK_IS_LABEL(child) ? gtk_label_get_mnemonic_keyval(GTK_LABEL(child)) : GDK_KEY_VoidSymbol;
}

std::vector<GtkWidget*> children_of(GtkWidget* shell) {
  std::vector<GtkWidget*> out;
  GList* list = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* l = list; l != nullptr; l = l->next) out.push_back(GTK_WIDGET(l->data));
  // Only the list belongs to the caller. The widgets in it are borrowed from the container and
  // stay valid as long as the menu is not rebuilt.
  g_list_free(list);
  return out;
}

// Depth first, and the first bar found wins. A null widget fails both type checks and gives null,
// so a window that was not found ends in the caller's null check.
GtkWidget* find_menu_bar(GtkWidget* widget) {
  if (GTK_IS_MENU_BAR(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  for (GtkWidget* child : children_of(widget)) {
    if (GtkWidget* found = find_menu_bar(child)) return found;
  }
  return nullptr;
}

// The menu item reached by following labels from the bar ("App", "Custom").
GtkWidget* find_item(GtkWidget* bar, const std::vector<std::string>& path) {
  GtkWidget* shell = bar;
  GtkWidget* item = nullptr;
  for (const auto& label : path) {
    // Cleared at each level, so that a missing label gives null and not the parent item found one
    // step before.
    item = nullptr;
    if (shell == nullptr) return nullptr;
    for (GtkWidget* child : children_of(shell)) {
      // The search does not stop at a match: of two children with the same label, the last one is
      // taken.
      if (label_of(child) == label) item = child;
    }
    if (item == nullptr) return nullptr;
    // Null for an item without a submenu. A longer path then stops at the check above with null;
    // an empty path gives null too.
    shell = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
  }
  return item;
}

std::vector<std::string> labels(GtkWidget* shell) {
  std::vector<std::string> out;
  for (GtkWidget* child : children_of(shell)) out.push_back(label_of(child));
  return out;
}

// The check item is copied into the menu, but the mark is shared: a test can read or set through
// mark the same state the menu item uses.
struct TestMenu {
  Menu menu;
  std::shared_ptr<CheckMark> mark;
};

TestMenu test_menu() {
  TestMenu t;
  auto check = MenuItem::check("menu-check", "Checked", false);
  t.mark = check.mark;
  t.menu.items = {
      MenuItem::submenu("App",
                        {MenuItem::about_item("About Test", {"Test", "1.2.3", "https://tallowmere.test"}),
                         MenuItem::custom("menu-custom", "Custom…", "CmdOrCtrl+Shift+L"), MenuItem::separator(),
                         MenuItem::standard_item(StandardItem::Hide), MenuItem::standard_item(StandardItem::HideOthers),
                         MenuItem::standard_item(StandardItem::ShowAll), MenuItem::standard_item(StandardItem::Quit)}),
      MenuItem::submenu(
          "Edit", {MenuItem::standard_item(StandardItem::Copy), MenuItem::standard_item(StandardItem::SelectAll)}),
      MenuItem::submenu("Window", {MenuItem::standard_item(StandardItem::Minimize),
                                   MenuItem::standard_item(StandardItem::CloseWindow), check}),
  };
  return t;
}

// Presses and releases a key with its modifiers held, through XTEST.
void press_key(GtkWindow*, guint key, GdkModifierType modifiers = GdkModifierType(0)) {
  // The window argument is not used. XTEST keys go to whatever has the keyboard focus, so a test
  // must wait for has_focus first. Only Control and Shift are passed on; other modifier bits are
  // dropped.
  type_key(key, (modifiers & GDK_CONTROL_MASK) != 0, (modifiers & GDK_SHIFT_MASK) != 0);
}

bool has_focus(GtkWindow* window) { return window != nullptr && gtk_window_has_toplevel_focus(window); }

TEST_F(BackendTest, TheMenuBarFollowsTheModelAndCustomItemsReachTheSink) {
  auto model = test_menu();
  run_in_loop([&] {
    // Installed before the window exists: windows created later get it too.
    ASSERT_TRUE(backend->set_menu_bar(model.menu));
    ASSERT_TRUE(backend->create_window(page_window("main", "<p>x</p>")));
    GtkWidget* bar = find_menu_bar(GTK_WIDGET(find_toplevel("Test main")));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(labels(bar), (std::vector<std::string>{"App", "Edit", "Window"}));
    // Each submenu opens with Alt and its first letter.
    EXPECT_EQ(mnemonic_of(find_item(bar, {"App"})), guint(GDK_KEY_a));
    EXPECT_EQ(mnemonic_of(find_item(bar, {"Edit"})), guint(GDK_KEY_e));
    EXPECT_EQ(mnemonic_of(find_item(bar, {"Window"})), guint(GDK_KEY_w));
    // Hide Others and Show All mean nothing here and are left out.
    EXPECT_EQ(labels(gtk_menu_item_get_submenu(GTK_MENU_ITEM(find_item(bar, {"App"})))),
              (std::vector<std::string>{"About Test", "Custom…", "---", "Hide", "Quit"}));
    gtk_menu_item_activate(GTK_MENU_ITEM(find_item(bar, {"App", "Custom…"})));
    EXPECT_EQ(sink.menu_events, std::vector<std::string>{"menu-custom"});
  });
}

TEST_F(BackendTest, CheckItemsFlipTheMarkBeforeReportingAndFollowTheProgram) {
  auto model = test_menu();
  run_in_loop([&] {
    ASSERT_TRUE(backend->create_window(page_window("main", "<p>x</p>")));
    // The bar is set after the window exists, the reverse of the test above, so this covers adding
    // it to an open window.
    ASSERT_TRUE(backend->set_menu_bar(model.menu));
    GtkWidget* bar = find_menu_bar(GTK_WIDGET(find_toplevel("Test main")));
    ASSERT_NE(bar, nullptr);
    auto* item = GTK_CHECK_MENU_ITEM(find_item(bar, {"Window", "Checked"}));
    ASSERT_NE(item, nullptr);
    bool mark_when_reported = false;
    // Starts the count afresh, so that the single event expected below can only come from this
    // activation.
    sink.menu_events.clear();
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    mark_when_reported = model.mark->checked();
    EXPECT_TRUE(mark_when_reported);
    EXPECT_EQ(sink.menu_events, std::vector<std::string>{"menu-check"});
    EXPECT_TRUE(gtk_check_menu_item_get_active(item));

    // The program resets the mark from another thread: the widget follows,
    // and nothing is reported as a selection.
    std::thread([&] { model.mark->set(false); }).join();
    // The mark was set on another thread, so the loop has to turn before the widget is sure to
    // show it.
    EXPECT_TRUE(pump_until([&] { return !gtk_check_menu_item_get_active(item); }));
    // Still the one event from the activation above. Setting the widget from the program must not
    // count as a choice by the user.
    EXPECT_EQ(sink.menu_events.size(), 1u);
    EXPECT_FALSE(model.mark->checked());
  });
}

TEST_F(BackendTest, AnUnreadableAcceleratorFailsTheMenuBar) {
  Menu menu;
  menu.items = {MenuItem::submenu("View", {MenuItem::custom("menu-x", "X", "CmdOrCtrl+Nope")})};
  run_in_loop([&] {
    auto status = backend->set_menu_bar(menu);
    ASSERT_FALSE(status);
    // The message has to name the part that could not be read, so that the faulty item can be
    // found in a large menu.
    EXPECT_NE(status.error().message.find("Nope"), std::string::npos);
  });
}

TEST_F(BackendTest, AcceleratorsFireFromTheKeyboardAndTypingStillReachesThePage) {
  auto model = test_menu();
  // Answers each command from the page with success, so the invoke calls below complete.
  sink.command_handler = [](const CommandRequest&, CommandResponder reply) { reply(CommandReply{true, "null"}); };
  run_in_loop([&] {
    ASSERT_TRUE(backend->set_menu_bar(model.menu));
    auto window = open_loaded(page_window("main", "<input id=\"field\" autofocus>"));
    ASSERT_TRUE(window);
    GtkWindow* native = find_toplevel("Test main");
    ASSERT_TRUE(window->set_focus());
    // Focus arrives from the window system some time after set_focus returns. Keys sent earlier
    // could go to another window.
    ASSERT_TRUE(pump_until([&] { return has_focus(native); }));

    press_key(native, GDK_KEY_l, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    ASSERT_TRUE(pump_until([&] { return !sink.menu_events.empty(); }));
    EXPECT_EQ(sink.menu_events, std::vector<std::string>{"menu-custom"});

    // Plain keys and the editing shortcuts go to the page's text field.
    ASSERT_TRUE(window->eval("document.getElementById('field').focus();"));
    // The field gets "ab", Ctrl+A selects it, "c" replaces the selection and "d" is appended,
    // which leaves "cd". If the shortcut did not reach the page, the field would read "abcd".
    press_key(native, GDK_KEY_a);
    press_key(native, GDK_KEY_b);
    press_key(native, GDK_KEY_a, GDK_CONTROL_MASK);
    press_key(native, GDK_KEY_c);
    press_key(native, GDK_KEY_d);
    std::size_t seen = 0;
    std::string value;
    ASSERT_TRUE(pump_until(
        [&] {
          // Taken before the eval, so that the search starts after the reports of earlier rounds.
          // Key events reach the page with a delay, and an old report could still hold a partial
          // value such as "ab".
          seen = sink.commands.size();
          (void)window->eval("__TM_IPC__.invoke('value', {v: document.getElementById('field').value});");
          const CommandRequest* report = wait_for_command("value", seen);
          // No report yet counts as an empty value, which only leads to another round.
          value = report ? args_of(report)["v"].get<std::string>() : "";
          return value == "cd";
        },
        std::chrono::seconds(10)));
    // Typing and Ctrl+A added nothing to the one event of the accelerator.
    EXPECT_EQ(sink.menu_events.size(), 1u);
  });
}

TEST_F(BackendTest, StandardWindowItemsActOnTheirWindow) {
  auto model = test_menu();
  // The sink refuses the close, so Close Window must produce the request and yet leave the window
  // open for the steps that follow.
  sink.prevent_close = true;
  int code = run_in_loop(
      [&] {
        ASSERT_TRUE(backend->set_menu_bar(model.menu));
        auto window = open_loaded(page_window("main", "<p>x</p>"));
        GtkWidget* bar = find_menu_bar(GTK_WIDGET(find_toplevel("Test main")));
        ASSERT_NE(bar, nullptr);

        // Close Window asks exactly like the close button does.
        gtk_menu_item_activate(GTK_MENU_ITEM(find_item(bar, {"Window", "Close Window"})));
        ASSERT_EQ(sink.count(WindowEventKind::CloseRequested), 1);
        EXPECT_EQ(sink.window_events.back().label, "main");
        EXPECT_EQ(backend->window("main"), window);

        // About shows the name, version and website it carries.
        gtk_menu_item_activate(GTK_MENU_ITEM(find_item(bar, {"App", "About Test"})));
        GtkAboutDialog* about = nullptr;
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l != nullptr; l = l->next) {
          // Activating the item hands back no dialog, so it is looked up among the toplevel
          // windows. The list is freed below; its windows are not.
          if (GTK_IS_ABOUT_DIALOG(l->data)) about = GTK_ABOUT_DIALOG(l->data);
        }
        g_list_free(all);
        ASSERT_NE(about, nullptr);
        EXPECT_STREQ(gtk_about_dialog_get_program_name(about), "Test");
        EXPECT_STREQ(gtk_about_dialog_get_version(about), "1.2.3");
        EXPECT_STREQ(gtk_about_dialog_get_website(about), "https://tallowmere.test");
        EXPECT_EQ(gtk_about_dialog_get_comments(about), nullptr);
        gtk_widget_destroy(GTK_WIDGET(about));

        gtk_menu_item_activate(GTK_MENU_ITEM(find_item(bar, {"App", "Hide"})));
        // An error reads as "visible" here, so a failed query fails the check too.
        EXPECT_FALSE(window->is_visible().value_or(true));
        ASSERT_TRUE(window->show());

        // Quit ends the loop with status 0 (the body's own exit request is refused
        // afterwards only if the loop were gone; it is still turning here).
        gtk_menu_item_activate(GTK_MENU_ITEM(find_item(bar, {"App", "Quit"})));
        EXPECT_EQ(sink.quit_requests, 1);
      },
      9);
  // The code is the 9 handed to run_in_loop, so activating Quit did not replace it.
  EXPECT_EQ(code, 9);
}

// An underscore of the label is kept as it reads, not taken for a mnemonic.
TEST(MenuLabels, SubmenuMnemonicKeepsUnderscores) {
  EXPECT_EQ(submenu_mnemonic_label("View"), "_View");
  // The leading underscore makes "M" the mnemonic, and the one inside is doubled so that GTK draws
  // it. A lone "_" becomes the mark plus a doubled underscore, three in all.
  EXPECT_EQ(submenu_mnemonic_label("My_App"), "_My__App");
  EXPECT_EQ(submenu_mnemonic_label("_"), "___");
}

}  // namespace
}  // namespace tallowmere::shell::gtk::testing
