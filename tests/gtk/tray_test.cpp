/*
 * Exercises the tray over the session bus as a desktop panel would: `DesktopSide` plays the tray
 * host and makes the D-Bus calls, while clicks and menu choices come back through the click
 * handler and the sink. `tray_options` gives both tests the same tray, with a handler that writes
 * into the test's own vector, so that vector must outlive the tray. Replies are compared as
 * GVariant text through `printed`; the menu layout is searched by `menu_item_id` instead.
 */
#include <unistd.h>

#include "backend_fixture.h"
#include "desktop_side.h"
#include "shell/gtk/tray_sni.h"

namespace tallowmere::shell::gtk::testing {
namespace {

// Consumes the reference: the value is released here, so a reply can be passed straight in but not
// used afterwards. Type annotations are on, hence "byte 0x04" and "objectpath" in the expected
// texts.
std::string printed(GVariant* value) {
  if (value == nullptr) return "<none>";
  gchar* text = g_variant_print(value, TRUE);
  std::string out = text;
  g_free(text);
  g_variant_unref(value);
  return out;
}

// The dbusmenu id of the item with this label in a GetLayout reply, or -1.
int menu_item_id(GVariant* layout_node, const std::string& label) {
  // A node is an id, its properties and its children. The "@" formats hand over new references to
  // the last two, released at the end; the node itself stays the caller's.
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(layout_node, "(i@a{sv}@av)", &id, &properties, &children);
  int found = -1;
  const gchar* text = nullptr;
  // "&s" lends a pointer into the properties, valid until they are released. A node without a
  // label, such as a separator, fails the lookup and is passed over.
  if (g_variant_lookup(properties, "label", "&s", &text) && label == text) found = id;
  // Depth first, stopping at the first match; an id of 0 counts as found.
  for (gsize i = 0; found < 0 && i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    found = menu_item_id(child, label);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return found;
}

TrayOptions tray_options(std::vector<TrayClick>& clicks) {
  TrayOptions options;
  options.id = "main-tray";
  options.tooltip = "Tray tooltip";
  // Two pixels by one, four RGBA bytes each, makes the 8 bytes given.
  options.icon = Icon{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  options.menu.items = {MenuItem::custom("tray-open", "Open Test"), MenuItem::separator(),
                        MenuItem::check("tray-autostart", "Launch at login", false), MenuItem::separator(),
                        MenuItem::custom("tray-quit", "Quit Test")};
  options.on_click = [&clicks](const TrayClick& click) { clicks.push_back(click); };
  return options;
}

TEST_F(BackendTest, TheTrayIsAStatusNotifierItemThatClicksAndShowsItsMenu) {
  DesktopSide desktop;
  desktop.start_watcher();
  std::vector<TrayClick> clicks;
  run_in_loop([&] {
    auto made = backend->create_tray(tray_options(clicks));
    ASSERT_TRUE(made) << made.error().message;
    auto tray = std::dynamic_pointer_cast<StatusNotifierTray>(*made);
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->id(), "main-tray");
    const std::string name = tray->bus_name();
    EXPECT_EQ(name.rfind("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-", 0), 0u) << name;

    // It registers with the tray host...
    ASSERT_TRUE(pump_until([&] { return !desktop.registered.empty(); }));
    EXPECT_EQ(desktop.registered.back(), name);
    // ...and again whenever a tray host appears.
    desktop.stop_watcher();
    desktop.start_watcher();
    ASSERT_TRUE(pump_until([&] { return desktop.registered.size() >= 2; }));
    EXPECT_EQ(desktop.registered.back(), name);

    EXPECT_EQ(printed(desktop.property(name, "Category")), "'ApplicationStatus'");
    EXPECT_EQ(printed(desktop.property(name, "Title")), "'Tallowmere Test'");
    EXPECT_EQ(printed(desktop.property(name, "Status")), "'Active'");
    EXPECT_EQ(printed(desktop.property(name, "ItemIsMenu")), "false");
    EXPECT_EQ(printed(desktop.property(name, "Menu")), "objectpath '" + tray->menu_path() + "'");
    // ARGB32 in network byte order: RGBA 1,2,3,4 becomes 4,1,2,3.
    EXPECT_EQ(printed(desktop.property(name, "IconPixmap")),
              "[(2, 1, [byte 0x04, 0x01, 0x02, 0x03, 0x08, 0x05, 0x06, 0x07])]");
    EXPECT_EQ(printed(desktop.property(name, "ToolTip")), "('', @a(iiay) [], 'Tray tooltip', '')");

    // A left click is reported and shows no menu; a right click shows it.
    printed(desktop.call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                         g_variant_new("(ii)", 10, 10)));
    // Nothing is pumped in between, so the handler must have run by the time the call returned.
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].kind, ClickKind::Click);
    EXPECT_EQ(clicks[0].button, MouseButton::Left);
    EXPECT_EQ(clicks[0].state, ButtonState::Up);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(tray->menu())));
    printed(desktop.call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "SecondaryActivate",
                         g_variant_new("(ii)", 10, 10)));
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[1].button, MouseButton::Middle);
    printed(desktop.call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
                         g_variant_new("(ii)", 10, 10)));
    EXPECT_TRUE(pump_until([&] { return gtk_widget_get_visible(GTK_WIDGET(tray->menu())) != FALSE; }));
    gtk_menu_popdown(tray->menu());
    EXPECT_EQ(clicks.size(), 2u);

    // The exported menu carries the items; clicking one reaches the sink.
    GVariant* layout = desktop.call(name, tray->menu_path(), "com.canonical.dbusmenu", "GetLayout",
                                    g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    // Parent 0 with depth -1 and no property names asks dbusmenu for the whole tree with all
    // properties.
    ASSERT_NE(layout, nullptr);
    guint32 revision = 0;
    GVariant* root = nullptr;
    g_variant_get(layout, "(u@(ia{sv}av))", &revision, &root);
    const int open_id = menu_item_id(root, "Open Test");
    EXPECT_GE(menu_item_id(root, "Launch at login"), 0);
    g_variant_unref(root);
    g_variant_unref(layout);
    // Id 0 is the root of a dbusmenu layout, so a real item must lie above it.
    ASSERT_GT(open_id, 0);
    printed(desktop.call(name, tray->menu_path(), "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", open_id, "clicked", g_variant_new_int32(0), 0u)));
    EXPECT_TRUE(pump_until([&] { return !sink.menu_events.empty(); }));
    EXPECT_EQ(sink.menu_events, std::vector<std::string>{"tray-open"});
  });
}

TEST_F(BackendTest, AMalformedTrayIconIsAnError) {
  std::vector<TrayClick> clicks;
  run_in_loop([&] {
    auto options = tray_options(clicks);
    // Four by four pixels would take 64 bytes; only 3 are given.
    options.icon = Icon{4, 4, {1, 2, 3}};
    auto made = backend->create_tray(options);
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().message.find("icon"), std::string::npos);
  });
}

}  // namespace
}  // namespace tallowmere::shell::gtk::testing
