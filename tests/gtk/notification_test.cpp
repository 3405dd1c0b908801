#include "backend_fixture.h"
#include "desktop_side.h"

namespace tallowmere::shell::gtk::testing {
namespace {

std::string hint(GVariant* hints, const char* key) {
  const gchar* value = nullptr;
  return g_variant_lookup(hints, key, "&s", &value) ? std::string(value) : std::string("<absent>");
}

TEST_F(BackendTest, NotificationsReachTheDesktopServiceWithoutBlocking) {
  DesktopSide desktop;
  desktop.start_notification_server();
  run_in_loop([&] {
    // The service answers on this thread: notify must return before it does.
    ASSERT_TRUE(backend->notify(NativeNotification{"org.tallowmere.test", "Hello", "Body text", "", "message-new"}));
    ASSERT_TRUE(backend->notify(NativeNotification{"", "Bare", "", "", ""}));
    ASSERT_TRUE(pump_until([&] { return desktop.notifications.size() == 2; }));
  });
  // Delivery order between the two threads is not fixed: find each by summary.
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
    if (std::string(summary) == "Hello") {
      EXPECT_STREQ(body, "Body text");
      EXPECT_EQ(hint(hints, "sound-name"), "message-new");
      ++checked;
    } else if (std::string(summary) == "Bare") {
      EXPECT_STREQ(body, "");
      EXPECT_EQ(hint(hints, "sound-name"), "<absent>");
      ++checked;
    }
    g_variant_unref(actions);
    g_variant_unref(hints);
  }
  EXPECT_EQ(checked, 2);
}

}  // namespace
}  // namespace tallowmere::shell::gtk::testing
