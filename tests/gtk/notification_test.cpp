#include "backend_fixture.h"
#include "desktop_side.h"

namespace tallowmere::shell::gtk::testing {
namespace {

std::string hint(GVariant* hints, const char* key) {
  const gchar* value = nullptr;
  return g_variant_lookup(hints, key, "&s", &value) ? std::string(value) : std::string("<absent>");
}

TEST_F(BackendTest, NotificationsReachTheDesktopServiceInOrderWithoutBlocking) {
  DesktopSide desktop;
  desktop.start_notification_server();
  run_in_loop([&] {
    // The service answers on this thread: notify must return before it does.
    ASSERT_TRUE(
        backend->notify(NativeNotification{"org.tallowmere.test", "Hello", "Body text", "", "message-new", {}}));
    ASSERT_TRUE(backend->notify(NativeNotification{"", "Bare", "", "", "", {}}));
    ASSERT_TRUE(pump_until([&] { return desktop.notifications.size() == 2; }));
  });
  int checked = 0;
  for (GVariant* call : desktop.notifications) {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariant* actions = nullptr;
    GVariant* hints = nullptr;
    g_variant_get(call, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
    EXPECT_STREQ(app, "Tallowmere Test");
    EXPECT_STREQ(icon, "");
    EXPECT_EQ(hint(hints, "desktop-entry"), "org.tallowmere.test");
    EXPECT_EQ(g_variant_n_children(actions), 0u) << "no action without a callback";
    if (std::string(summary) == "Hello" && checked == 0) {
      EXPECT_STREQ(body, "Body text");
      EXPECT_EQ(hint(hints, "sound-name"), "message-new");
      ++checked;
    } else if (std::string(summary) == "Bare" && checked == 1) {
      EXPECT_STREQ(body, "");
      EXPECT_EQ(hint(hints, "sound-name"), "<absent>");
      ++checked;
    }
    g_variant_unref(actions);
    g_variant_unref(hints);
  }
  EXPECT_EQ(checked, 2);
}

TEST_F(BackendTest, TheDefaultActionRunsOnTheInterfaceThreadWhenTheUserActivatesTheNotification) {
  DesktopSide desktop;
  desktop.start_notification_server();
  int first = 0, second = 0, third_runs = 0;
  bool on_ui_thread = false;
  run_in_loop([&] {
    NativeNotification done{"", "Download finished", "report.pdf", "", "", {}};
    done.on_default_action = [&] {
      ++first;
      on_ui_thread = backend->on_ui_thread();
    };
    NativeNotification other{"", "Other", "", "", "", {}};
    other.on_default_action = [&] { ++second; };
    ASSERT_TRUE(backend->notify(done));
    ASSERT_TRUE(backend->notify(other));
    ASSERT_TRUE(pump_until([&] { return desktop.notifications.size() == 2; }));
    // The service's answers (ids 1 and 2) arrive after the calls were recorded.
    desktop.invoke_action(2, "reply");  // not the default action: nothing runs
    desktop.invoke_action(1, "default");
    ASSERT_TRUE(pump_until([&] { return first == 1; }));
    desktop.invoke_action(1, "default");  // closed after the first activation
    desktop.invoke_action(2, "default");  // closed by the "reply" activation above
    // Signals arrive in order: once a third notification's action has run,
    // the two above have been handled.
    NativeNotification third{"", "Third", "", "", "", {}};
    third.on_default_action = [&] { ++third_runs; };
    ASSERT_TRUE(backend->notify(third));
    ASSERT_TRUE(pump_until([&] { return desktop.notifications.size() == 3; }));
    desktop.invoke_action(3, "default");
    ASSERT_TRUE(pump_until([&] { return third_runs == 1; }));
  });
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_TRUE(on_ui_thread);
  GVariant* actions = nullptr;
  g_variant_get_child(desktop.notifications[0], 5, "@as", &actions);
  gsize count = 0;
  const gchar** keys = g_variant_get_strv(actions, &count);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(keys[0], "default");
  g_free(keys);
  g_variant_unref(actions);
}

}  // namespace
}  // namespace tallowmere::shell::gtk::testing
