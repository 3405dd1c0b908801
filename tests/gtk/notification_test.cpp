/*
 * Sends notifications through the backend to a desktop service run by the test, and checks both
 * directions: the arguments that arrive there and the callbacks that come back. The service
 * answers on the same thread, so the tests turn the loop with pump_until until the calls or events
 * have arrived. Recorded calls are read by position: 1 is the replaced id, 2 the icon, 3 the
 * summary, 4 the body, 5 the actions and 6 the hints. The picture tests check image_data_hint
 * alone first, then through a notification.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "backend_fixture.h"
#include "desktop_side.h"
#include "shell/gtk/notification_image.h"

namespace tallowmere::shell::gtk::testing {
namespace {

NativeNotification note(std::string app_id, std::string title, std::string body = "", std::string sound = "") {
  NativeNotification n;
  n.app_id = std::move(app_id);
  n.title = std::move(title);
  n.body = std::move(body);
  n.sound = std::move(sound);
  return n;
}

std::string hint(GVariant* hints, const char* key) {
  const gchar* value = nullptr;
  // "&s" borrows the text from the variant, so it is copied before returning. The marker keeps a
  // missing hint apart from an empty one; a hint that is not a string also reads as absent.
  return g_variant_lookup(hints, key, "&s", &value) ? std::string(value) : std::string("<absent>");
}

TEST_F(BackendTest, NotificationsReachTheDesktopServiceInOrderWithoutBlocking) {
  DesktopSide desktop;
  desktop.start_notification_server();
  run_in_loop([&] {
    // The service answers on this thread: notify must return before it does.
    ASSERT_TRUE(backend->notify(note("org.tallowmere.test", "Hello", "Body text", "message-new")));
    ASSERT_TRUE(backend->notify(note("", "Bare")));
    ASSERT_TRUE(pump_until([&] { return desktop.notifications.size() == 2; }));
  });
  // Counts matches and enforces the order: "Hello" is accepted only at 0 and "Bare" only at 1.
  // Were they to arrive swapped, "Bare" would be passed over and the count would end at 1.
  int checked = 0;
  for (GVariant* call : desktop.notifications) {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariant* actions = nullptr;
    GVariant* hints = nullptr;
    // The "&s" fields point into the call and must not be freed. The "@" fields are new
    // references, released at the end of each round.
    g_variant_get(call, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
    EXPECT_STREQ(app, "Tallowmere Test");
    EXPECT_STREQ(icon, "");
    // Holds for both calls. "Bare" was sent with an empty app id, so its entry comes from the
    // backend and not from the note.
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
  // These live outside the loop body because the callbacks write to them by reference for as long
  // as the loop runs.
  int first = 0, second = 0, third_runs = 0;
  bool on_ui_thread = false;
  run_in_loop([&] {
    NativeNotification done = note("", "Download finished", "report.pdf");
    done.on_default_action = [&] {
      ++first;
      on_ui_thread = backend->on_ui_thread();
    };
    NativeNotification other = note("", "Other");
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
    NativeNotification third = note("", "Third");
    // Counted apart from the other two, so that the wait below ends only when the third action has
    // run.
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
  // The actions are a flat list of key and label pairs, so a single action makes two strings.
  g_variant_get_child(desktop.notifications[0], 5, "@as", &actions);
  gsize count = 0;
  const gchar** keys = g_variant_get_strv(actions, &count);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(keys[0], "default");
  // Only the array is ours; the strings belong to the variant. That is why the keys are checked
  // before the variant is released.
  g_free(keys);
  g_variant_unref(actions);
}

std::string body_of(GVariant* call) {
  const gchar* body = nullptr;
  g_variant_get_child(call, 4, "&s", &body);
  // The conversion to std::string copies the text, so the result does not depend on the recorded
  // call.
  return body;
}

struct MarkupCase {
  const char* name;
  std::vector<std::string> capabilities;
  std::string sent;
};

// Runs one test body per MarkupCase: the fixture supplies the backend, the parameter the
// capabilities and the expected text.
class BodyMarkup : public BackendTest, public ::testing::WithParamInterface<MarkupCase> {};

TEST_P(BodyMarkup, TheBodyIsEscapedExactlyWhenTheServiceReadsMarkup) {
  DesktopSide desktop;
  desktop.capabilities = GetParam().capabilities;
  desktop.start_notification_server();
  run_in_loop([&] {
    ASSERT_TRUE(backend->notify(note("", "<b>Title</b>", "<a href=\"file:///etc\">x</a> & <img src=y>")));
    ASSERT_TRUE(pump_until([&] { return desktop.notifications.size() == 1; }));
  });
  const gchar* summary = nullptr;
  g_variant_get_child(desktop.notifications[0], 3, "&s", &summary);
  EXPECT_STREQ(summary, "<b>Title</b>") << "the summary is never markup";
  // A service with "body-markup" would read a raw "<a href" as a link, so it gets entities. One
  // without it would show the entities literally, so it gets the text unchanged.
  EXPECT_EQ(body_of(desktop.notifications[0]), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BodyMarkup,
    ::testing::Values(MarkupCase{"markup",
                                 {"body", "body-markup", "actions"},
                                 "&lt;a href=&quot;file:///etc&quot;&gt;x&lt;/a&gt; &amp; &lt;img src=y&gt;"},
                      MarkupCase{"plain", {"body", "actions"}, "<a href=\"file:///etc\">x</a> & <img src=y>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackendTest, APageNotificationReportsItsEventsIsReplacedAndWithdrawn) {
  DesktopSide desktop;
  desktop.start_notification_server();
  std::vector<NotificationEvent> first_events, second_events;
  run_in_loop([&] {
    NativeNotification first = note("", "First");
    // Handles are numbers chosen by the caller (11, 12, 13). The service gives out ids of its own,
    // and the backend translates between the two.
    first.handle = 11;
    first.on_event = [&](const NotificationEvent& e) { first_events.push_back(e); };
    ASSERT_TRUE(backend->notify(first));
    // Waits until the first one is shown, so that its service id is known when the second asks to
    // replace it.
    ASSERT_TRUE(pump_until([&] { return !first_events.empty(); }));
    EXPECT_EQ(first_events[0].kind, NotificationEvent::Kind::Shown);
    // The same tag: the second takes the first one's id.
    NativeNotification second = note("", "Second");
    second.handle = 12;
    second.replaces = 11;
    second.on_event = [&](const NotificationEvent& e) { second_events.push_back(e); };
    ASSERT_TRUE(backend->notify(second));
    ASSERT_TRUE(pump_until([&] { return !second_events.empty(); }));
    // The token has to come before the action: it is sent as a signal of its own and is expected
    // in the Clicked event that follows.
    desktop.activation_token(1, "token-from-the-server");
    desktop.invoke_action(1, "default");
    // One event came after notify; the activation adds two more, Clicked and then Closed.
    ASSERT_TRUE(pump_until([&] { return second_events.size() == 3; }));
    // A third one, withdrawn once shown.
    NativeNotification third = note("", "Third");
    third.handle = 13;
    bool shown = false;
    // Stays true once set, so that a later event of another kind cannot undo it before the wait
    // looks.
    third.on_event = [&](const NotificationEvent& e) { shown = shown || e.kind == NotificationEvent::Kind::Shown; };
    ASSERT_TRUE(backend->notify(third));
    ASSERT_TRUE(pump_until([&] { return shown; }));
    ASSERT_TRUE(backend->withdraw_notification(13));
    ASSERT_TRUE(pump_until([&] { return !desktop.closed.empty(); }));
  });
  ASSERT_EQ(desktop.notifications.size(), 3u);
  guint32 replaces = 0;
  g_variant_get_child(desktop.notifications[1], 1, "u", &replaces);
  // The caller asked to replace handle 11; on the wire that is id 1, the service's id for the
  // first notification.
  EXPECT_EQ(replaces, 1u);
  GVariant* actions = g_variant_get_child_value(desktop.notifications[0], 5);
  EXPECT_EQ(g_variant_n_children(actions), 2u) << "events offer the default action";
  g_variant_unref(actions);
  EXPECT_EQ(first_events.size(), 1u) << "the replaced one hears nothing more";
  ASSERT_EQ(second_events.size(), 3u);
  EXPECT_EQ(second_events[1].kind, NotificationEvent::Kind::Clicked);
  EXPECT_EQ(second_events[1].activation_token, "token-from-the-server");
  EXPECT_EQ(second_events[2].kind, NotificationEvent::Kind::Closed);
  // Handle 13 is id 3 at the service. Only the withdrawal asks the service to close something; the
  // clicked notification does not appear here.
  EXPECT_EQ(desktop.closed, std::vector<guint32>{3u});
}

std::vector<std::uint8_t> png_file(int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  gchar* buffer = nullptr;
  gsize size = 0;
  // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. The
  // last null ends the list of save options.
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

TEST(NotificationImage, OnlyAPngOrJpegWithinTheLimitsBecomesPixels) {
  auto hint = [](const std::vector<std::uint8_t>& file) -> std::optional<std::pair<int, int>> {
    GVariant* value = image_data_hint(file);
    if (value == nullptr) return std::nullopt;
    // Makes the value this function's own, to match the unref at the end.
    g_variant_ref_sink(value);
    gint width = 0, height = 0, rowstride = 0, bits = 0, channels = 0;
    gboolean alpha = FALSE;
    GVariant* data = nullptr;
    g_variant_get(value, "(iiibii@ay)", &width, &height, &rowstride, &alpha, &bits, &channels, &data);
    EXPECT_EQ(bits, 8);
    // The last row carries no padding, so it counts width * channels and not a full rowstride.
    // With 4 channels and a rowstride of 256, a 64 by 32 picture has 256 * 31 + 256 = 8192 bytes.
    EXPECT_EQ(g_variant_n_children(data), static_cast<gsize>(rowstride) * (height - 1) + width * channels);
    g_variant_unref(data);
    g_variant_unref(value);
    return std::pair{width, height};
  };
  EXPECT_EQ(hint(png_file(64, 32)), (std::pair{64, 32}));
  // The longer side goes from 1024 to 256, a quarter, and the shorter one follows from 512 to 128,
  // so the proportions are kept.
  EXPECT_EQ(hint(png_file(1024, 512)), (std::pair{256, 128})) << "scaled to the longer side's limit";
  // The pixel count is checked before the pixels are decoded.
  EXPECT_EQ(hint(png_file(4097, 4096)), std::nullopt);
  // gdk-pixbuf can read SVG where a loader for it is installed, so the refusal must not depend on
  // the library failing.
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'/>";
  EXPECT_EQ(hint(std::vector<std::uint8_t>(svg.begin(), svg.end())), std::nullopt) << "no other format";
  auto truncated = png_file(64, 64);
  // The PNG signature takes 8 bytes and the header chunk 25. The 7 bytes left only begin the next
  // chunk, so the size can be read but no picture decoded.
  truncated.resize(40);  // the signature, the header and nothing of the pixels
  EXPECT_EQ(hint(truncated), std::nullopt);
  EXPECT_EQ(hint({}), std::nullopt);
}

TEST_F(BackendTest, AFetchedPictureGoesOutAsImageData) {
  DesktopSide desktop;
  desktop.start_notification_server();
  run_in_loop([&] {
    NativeNotification with_picture = note("", "Picture");
    // Both are set: the name travels as the icon argument, the picture as a hint, and neither may
    // push out the other.
    with_picture.icon = "org.tallowmere.test";
    with_picture.image = png_file(48, 48);
    ASSERT_TRUE(backend->notify(with_picture));
    ASSERT_TRUE(pump_until([&] { return desktop.notifications.size() == 1; }));
  });
  GVariant* hints = g_variant_get_child_value(desktop.notifications[0], 6);
  // The lookup gives null when the type differs, so the check below covers the layout of the hint
  // as well as its presence.
  GVariant* image = g_variant_lookup_value(hints, "image-data", G_VARIANT_TYPE("(iiibiiay)"));
  ASSERT_NE(image, nullptr);
  gint width = 0;
  g_variant_get_child(image, 0, "i", &width);
  EXPECT_EQ(width, 48);
  const gchar* icon = nullptr;
  g_variant_get_child(desktop.notifications[0], 2, "&s", &icon);
  EXPECT_STREQ(icon, "org.tallowmere.test");
  g_variant_unref(image);
  g_variant_unref(hints);
}

}  // namespace
}  // namespace tallowmere::shell::gtk::testing
