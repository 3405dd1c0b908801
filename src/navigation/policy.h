// The decisions of the three web-view hooks, as pure functions of the
// address. The hook glue (hooks.h) carries out what they return.
#pragma once

#include <string>
#include <string_view>

#include "lib/url.h"
#include "shell/types.h"
#include "src/navigation/address.h"

namespace tallowmere::navigation {

// The navigation hook: whether the web view may go there, whether the address
// is handed to the system instead, and whether a connectivity probe is due.
struct NavigationDecision {
  bool allow = false;
  bool open_externally = false;
  bool start_probe = false;
  bool operator==(const NavigationDecision&) const = default;
};
NavigationDecision decide_navigation(const url::Url& address);

// The new-window hook; whatever it does, the answer is always deny.
enum class NewWindowAction { Nothing, OpenExternally, NavigateMain };
NewWindowAction decide_new_window(const url::Url& address);

// The page-load hook.
enum class PageLoadAction {
  Nothing,
  BounceBack,  // a foreign page started to load
  AppPage,     // an app page started to load: it resets the burst
  Marketing,   // a page of the hosted site outside the app: go to the landing address
};
PageLoadAction decide_page_load(shell::LoadPhase phase, const url::Url& address);

std::string_view load_phase_name(shell::LoadPhase phase);

}  // namespace tallowmere::navigation
