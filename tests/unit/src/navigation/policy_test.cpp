/*
 * Tests the navigation rules as plain functions, without a window or a clock. Each takes a parsed
 * address and returns a decision: decide_navigation and decide_new_window also weigh the request's
 * context, decide_page_load the load phase. The context says whether the user acted, which
 * document asked and whether the request is a redirect. Tables pair addresses with shared
 * contexts, so rows that differ in the context alone show what it changes.
 */
#include "src/navigation/policy.h"

#include <gtest/gtest.h>

#include "src/navigation/crash_page.h"
#include "src/navigation/offline_page.h"

namespace tallowmere::navigation {
namespace {

using shell::LoadPhase;

url::Url parse(const std::string& text) {
  auto parsed = url::Url::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return *parsed;
}

// Without a requester the field stays empty, which the rules treat differently from a foreign one:
// a click from nowhere may have its http address upgraded, a click from a foreign page may not.
RequestContext by(bool gesture, const char* requester = nullptr) {
  RequestContext context;
  context.user_gesture = gesture;
  if (requester != nullptr) context.requester = parse(requester);
  return context;
}

const RequestContext kScript = by(false);                                        // no click, no Referer
const RequestContext kAppClick = by(true, "https://tallowmere.test/dashboard");  // the app page's own link
const RequestContext kAppScript = by(false, "https://tallowmere.test/dashboard");
const RequestContext kClickNoRequester = by(true);
const RequestContext kForeignFrameClick = by(true, "https://foreign.test/");

// Takes a copy, so the shared constants above keep their values.
RequestContext redirected(RequestContext context) {
  context.redirect = true;
  return context;
}

struct NavigationRow {
  const char* address;
  RequestContext context;
  NavigationDecision expected;  // allow, open externally, start probe, navigate main
};

// Two rules use the context differently. Mail and phone addresses need just the gesture, so a
// click in a foreign frame is enough. Plain http to the hosted site is replaced when an app page
// asks, with or without a click, or when a click names no requester; a foreign or plain http
// requester gets nothing, and neither does a redirect.
TEST(NavigationDecision, ByTable) {
  const std::optional<std::string> none;
  // In the http rows with a port, ":80" is the scheme's default and vanishes from the https form,
  // while ":8080" is kept.
  const NavigationRow rows[] = {
      {"https://tallowmere.test/desktop", kScript, {true, false, true, none}},
      {"https://tallowmere.test/", kScript, {true, false, true, none}},  // marketing pages probe too
      {"https://deep.sub.tallowmere.test/about", kScript, {true, false, true, none}},
      {"https://foreign.test/page", kScript, {true, false, false, none}},  // dealt with when its load starts
      {"http://foreign.test/page", kScript, {true, false, false, none}},
      {"mailto:someone@example.test?subject=Hi", kAppClick, {false, true, false, none}},
      {"mailto:someone@example.test?subject=Hi", kAppScript, {false, false, false, none}},
      {"mailto:someone@example.test?subject=Hi", kForeignFrameClick, {false, true, false, none}},
      {"tel:+15550100", kClickNoRequester, {false, true, false, none}},
      {"sms:+15550100", kScript, {false, false, false, none}},
      {"data:text/html;charset=utf-8,%3Ch1%3E", kScript, {true, false, false, none}},  // the offline page: no probe
      {"about:blank", kScript, {true, false, false, none}},
      {"blob:https://tallowmere.test/0b5e", kScript, {true, false, false, none}},
      {"blob:https://foreign.test/0b5e", kScript, {true, false, false, none}},  // in a frame it may load
      {"blob:null/0b5e", kScript, {true, false, false, none}},
      {"javascript:void(0)", kScript, {true, false, false, none}},
      {"tallowmere://settings/profile", kAppClick, {false, false, false, none}},
      {"file:///etc/hostname", kAppClick, {false, false, false, none}},
      // Plain http to the hosted site is never sent; the app's or the user's
      // request goes on in its https form, nobody else's.
      {"http://tallowmere.test/tasks", kClickNoRequester, {false, false, false, "https://tallowmere.test/tasks"}},
      {"http://tallowmere.test:80/tasks?a=1#b",
       kAppScript,
       {false, false, false, "https://tallowmere.test/tasks?a=1#b"}},
      {"http://app.tallowmere.test:8080/x", kAppClick, {false, false, false, "https://app.tallowmere.test:8080/x"}},
      {"http://tallowmere.test/auth/logout", kScript, {false, false, false, none}},
      {"http://tallowmere.test/auth/logout", kForeignFrameClick, {false, false, false, none}},
      {"http://tallowmere.test/auth/logout", by(true, "http://tallowmere.test/"), {false, false, false, none}},
      {"http://tallowmere.test/tasks", redirected(kAppClick), {false, false, false, none}},
      {"http://tallowmere.test/tasks", redirected(kClickNoRequester), {false, false, false, none}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(decide_navigation(parse(row.address), row.context), row.expected)
        << row.address << " gesture " << row.context.user_gesture << " requester "
        << (row.context.requester ? row.context.requester->href() : "none");
  }
}

// A gesture is required first, whatever the address. After that, an app address needs a requester
// that is itself an https page of the hosted site, subdomains included, while foreign and mail
// addresses go outside whoever asked. An http app address is passed on in its https form.
TEST(NewWindowDecision, ByTable) {
  using enum NewWindowAction;
  struct Row {
    const char* address;
    RequestContext context;
    // Empty braces in the table are the default decision: no action and no address.
    NewWindowDecision expected;
  };
  const Row rows[] = {
      {"https://tallowmere.test/tasks", kAppClick, {NavigateMain, "https://tallowmere.test/tasks"}},
      {"https://tallowmere.test/tasks",
       by(true, "https://app.tallowmere.test/"),
       {NavigateMain, "https://tallowmere.test/tasks"}},
      {"http://app.tallowmere.test/calendar", kAppClick, {NavigateMain, "https://app.tallowmere.test/calendar"}},
      // Without the user, nothing at all.
      {"https://tallowmere.test/tasks", kAppScript, {}},
      {"https://foreign.test/opened", kAppScript, {}},
      {"mailto:someone@example.test", kAppScript, {}},
      // Only the app's own documents move the main view: not a foreign frame,
      // not an http page of the hosted site, not one that does not say who it is.
      {"https://tallowmere.test/auth/logout", kForeignFrameClick, {}},
      {"https://tallowmere.test/auth/logout", by(true, "http://tallowmere.test/"), {}},
      {"https://tallowmere.test/auth/logout", kClickNoRequester, {}},
      {"https://foreign.test/opened", kAppClick, {OpenExternally, "https://foreign.test/opened"}},
      {"https://foreign.test/opened", kForeignFrameClick, {OpenExternally, "https://foreign.test/opened"}},
      {"mailto:someone@example.test", kAppClick, {OpenExternally, "mailto:someone@example.test"}},
      {"blob:https://foreign.test/0b5e", kAppClick, {}},
      {"about:blank", kAppClick, {}},
      {"data:text/html,x", kAppClick, {}},
      {"tallowmere://tasks", kAppClick, {}},
      {"file:///etc/hostname", kAppClick, {}},
  };
  // The gesture and requester go into the failure message because the same address appears in
  // several rows.
  for (const auto& row : rows) {
    EXPECT_EQ(decide_new_window(parse(row.address), row.context), row.expected)
        << row.address << " gesture " << row.context.user_gesture << " requester "
        << (row.context.requester ? row.context.requester->href() : "none");
  }
}

// On the hosted site the path decides between app page and marketing page, and it is matched by
// whole segments: "/settings" and "/settings/profile" are app pages, "/settingsx" is not. The
// subdomain makes no difference. Off the site, web pages, foreign blobs and unknown data pages
// bounce, while refused schemes such as file are left alone.
TEST(PageLoadDecision, StartedLoadsByTable) {
  const std::pair<const char*, PageLoadAction> rows[] = {
      {"https://tallowmere.test/desktop", PageLoadAction::AppPage},
      {"http://tallowmere.test/desktop", PageLoadAction::AppPage},  // http form of the landing address
      {"https://tallowmere.test/settings", PageLoadAction::AppPage},
      {"https://tallowmere.test/settings/profile", PageLoadAction::AppPage},
      {"https://tallowmere.test/_api/x", PageLoadAction::AppPage},
      {"https://tallowmere.test/dashboard?tab=/pricing#/x", PageLoadAction::AppPage},  // query, fragment ignored
      {"https://tallowmere.test/settingsx", PageLoadAction::Marketing},
      {"https://tallowmere.test/", PageLoadAction::Marketing},
      {"https://tallowmere.test/pricing?next=/desktop", PageLoadAction::Marketing},
      {"https://app.tallowmere.test/dashboard", PageLoadAction::AppPage},
      {"https://deep.sub.tallowmere.test/about", PageLoadAction::Marketing},
      {"https://foreign.test/desktop", PageLoadAction::BounceBack},
      {"https://nottallowmere.test/", PageLoadAction::BounceBack},
      {"about:blank", PageLoadAction::Nothing},
      {"blob:https://tallowmere.test/0b5e", PageLoadAction::Nothing},  // the app's own blob stays
      {"blob:https://app.tallowmere.test/0b5e", PageLoadAction::Nothing},
      {"blob:https://foreign.test/0b5e", PageLoadAction::BounceBack},
      {"blob:http://tallowmere.test/0b5e", PageLoadAction::BounceBack},  // not the https app
      {"blob:https://nottallowmere.test/0b5e", PageLoadAction::BounceBack},
      {"blob:null/0b5e", PageLoadAction::BounceBack},
      {"data:text/html,x", PageLoadAction::BounceBack},  // not one of the shell's own pages
      {"file:///etc/hostname", PageLoadAction::Nothing},
  };
  for (const auto& [address, expected] : rows) {
    EXPECT_EQ(decide_page_load(LoadPhase::Started, parse(address)), expected) << address;
  }
}

// The shell loads these pages itself. If they bounced like other data pages, the user would be
// taken off the offline or crash page as soon as it began to load.
TEST(PageLoadDecision, TheShellsOwnDataPagesStay) {
  for (const std::string& address : {offline_page_address(), crash_page_address()}) {
    EXPECT_EQ(decide_page_load(LoadPhase::Started, parse(address)), PageLoadAction::Nothing);
  }
  // The offline page with one byte more is someone else's.
  EXPECT_EQ(decide_page_load(LoadPhase::Started, parse(offline_page_address() + "%20")), PageLoadAction::BounceBack);
}

// The same addresses would bounce, go to the landing address or be recorded at the start of a
// load. A Nothing here keeps each load from being handled twice.
TEST(PageLoadDecision, FinishedLoadsDoNothing) {
  for (const char* address : {"https://foreign.test/", "https://tallowmere.test/", "https://tallowmere.test/desktop"}) {
    EXPECT_EQ(decide_page_load(LoadPhase::Finished, parse(address)), PageLoadAction::Nothing) << address;
  }
}

}  // namespace
}  // namespace tallowmere::navigation
