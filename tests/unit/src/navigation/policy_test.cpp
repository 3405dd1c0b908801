#include "src/navigation/policy.h"

#include <gtest/gtest.h>

namespace tallowmere::navigation {
namespace {

using shell::LoadPhase;

url::Url parse(const std::string& text) {
  auto parsed = url::Url::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return *parsed;
}

struct NavigationRow {
  const char* address;
  NavigationDecision expected;  // allow, open externally, start probe
};

TEST(NavigationDecision, ByTable) {
  const NavigationRow rows[] = {
      {"https://tallowmere.test/desktop", {true, false, true}},
      {"https://tallowmere.test/", {true, false, true}},  // marketing pages probe too
      {"https://deep.sub.tallowmere.test/about", {true, false, true}},
      {"https://foreign.test/page", {true, false, false}},  // dealt with when its load starts
      {"http://foreign.test/page", {true, false, false}},
      {"mailto:someone@example.test?subject=Hi", {false, true, false}},
      {"tel:+15550100", {false, true, false}},
      {"sms:+15550100", {false, true, false}},
      {"data:text/html;charset=utf-8,%3Ch1%3E", {true, false, false}},  // the offline page starts no probe
      {"about:blank", {true, false, false}},
      {"blob:https://tallowmere.test/0b5e", {true, false, false}},
      {"javascript:void(0)", {true, false, false}},
      {"tallowmere://settings/profile", {false, false, false}},
      {"file:///etc/hostname", {false, false, false}},
  };
  for (const auto& row : rows) {
    auto decision = decide_navigation(parse(row.address));
    EXPECT_EQ(decision.allow, row.expected.allow) << row.address;
    EXPECT_EQ(decision.open_externally, row.expected.open_externally) << row.address;
    EXPECT_EQ(decision.start_probe, row.expected.start_probe) << row.address;
  }
}

TEST(NewWindowDecision, ByTable) {
  const std::pair<const char*, NewWindowAction> rows[] = {
      {"https://tallowmere.test/tasks", NewWindowAction::NavigateMain},
      {"http://app.tallowmere.test/calendar", NewWindowAction::NavigateMain},
      {"https://foreign.test/opened", NewWindowAction::OpenExternally},
      {"mailto:someone@example.test", NewWindowAction::OpenExternally},
      {"about:blank", NewWindowAction::Nothing},
      {"data:text/html,x", NewWindowAction::Nothing},
      {"tallowmere://tasks", NewWindowAction::Nothing},
      {"file:///etc/hostname", NewWindowAction::Nothing},
  };
  for (const auto& [address, expected] : rows) {
    EXPECT_EQ(decide_new_window(parse(address)), expected) << address;
  }
}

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
      {"data:text/html,x", PageLoadAction::Nothing},
      {"file:///etc/hostname", PageLoadAction::Nothing},
  };
  for (const auto& [address, expected] : rows) {
    EXPECT_EQ(decide_page_load(LoadPhase::Started, parse(address)), expected) << address;
  }
}

TEST(PageLoadDecision, FinishedLoadsDoNothing) {
  for (const char* address : {"https://foreign.test/", "https://tallowmere.test/", "https://tallowmere.test/desktop"}) {
    EXPECT_EQ(decide_page_load(LoadPhase::Finished, parse(address)), PageLoadAction::Nothing) << address;
  }
}

}  // namespace
}  // namespace tallowmere::navigation
