// What a notification's events do to the window and the page.
#include "src/notifications/page_notifications.h"

#include <gtest/gtest.h>

#include "shell/user_activation.h"
#include "tests/support/fake_app.h"

namespace tallowmere::notifications {
namespace {

using navigation::testing::FakeApp;

// The empty default token lets a case leave out window activation by token. The third notification
// field matters to no case here, so it stays empty.
PageEvent event(PageEventKind kind, std::string document, std::uint32_t id, std::string token = "") {
  PageEvent e;
  e.kind = kind;
  e.notification = PageNotification{std::move(document), id, ""};
  e.activation_token = std::move(token);
  return e;
}

TEST(PageNotificationEvents, AClickBringsTheWindowForwardAndCountsAsAGestureOnlyOnAnAppPage) {
  const auto now = [] { return std::chrono::steady_clock::now(); };
  {
    // The foreign page goes first: user_activation() is reached without an app, so a gesture from
    // the app-page click below could still count here.
    FakeApp foreign;
    auto main = foreign.open_window("main", {}, "https://foreign.test/phish");
    // Drops the calls made while opening, so index 0 is the event's first call.
    main->clear_calls();
    on_page_event(*foreign.app, event(PageEventKind::Click, "doc1", 3, "tok"));
    EXPECT_EQ(main->calls().at(0), "show");
    EXPECT_EQ(main->calls().at(1), "unminimize");
    EXPECT_EQ(main->calls().at(2), "activate tok");
    EXPECT_FALSE(shell::user_activation().active(now())) << "a page of another site gets no gesture";
  }
  FakeApp app;
  auto main = app.open_window("main", {});
  main->clear_calls();
  on_page_event(*app.app, event(PageEventKind::Click, "doc1", 3));
  EXPECT_TRUE(shell::user_activation().active(now()));
  const auto calls = main->calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "show");
  // With no token, focus is asked for directly instead of by "activate tok".
  EXPECT_NE(std::find(calls.begin(), calls.end(), "set_focus"), calls.end());
  // The script comes last. Its typeof test lets a page without a handler ignore the event without
  // a script error.
  EXPECT_EQ(calls.back(),
            "eval (function (f) { if (typeof f === \"function\") f(\"doc1\", 3, \"click\"); })"
            "(window.__TM_NOTIFICATION_EVENT__);");
}

TEST(PageNotificationEvents, OtherEventsGoToThePageAloneAndNeedAName) {
  FakeApp app;
  auto main = app.open_window("main", {});
  main->clear_calls();
  on_page_event(*app.app, event(PageEventKind::Close, "d", 2));
  on_page_event(*app.app, event(PageEventKind::Show, "", 0));
  // Comparing the whole list shows that Close leaves the window alone and that an empty document
  // name sends nothing.
  EXPECT_EQ(main->calls(), (std::vector<std::string>{"eval (function (f) { if (typeof f === \"function\") "
                                                     "f(\"d\", 2, \"close\"); })(window.__TM_NOTIFICATION_EVENT__);"}));
}

}  // namespace
}  // namespace tallowmere::notifications
