// The decisions of the three web-view hooks, as pure functions of the
// address and of what the engine says about the request. The hook glue
// (hooks.h) carries out what they return.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/url.h"
#include "shell/types.h"
#include "src/navigation/address.h"

namespace tallowmere::navigation {

// What the hooks know of a request besides its address.
struct RequestContext {
  // The user's doing: the engine's gesture, or an activation the shell saw
  // (a click on one of the app's notifications) a moment before.
  bool user_gesture = false;
  // The document that asked (its address or origin, from the Referer);
  // nothing when the engine does not say.
  std::optional<url::Url> requester;
  // A server's redirect of an earlier request.
  bool redirect = false;
};

// The requester is a document on an https app host: the main frame's own app
// page, or a frame of the hosted site. An unknown requester is not.
bool requested_by_app(const RequestContext& context);

// The https form of an http address (same host, path, query and fragment;
// an explicit port 80 is dropped with the scheme's default).
std::optional<url::Url> https_form(const url::Url& address);

// The navigation hook: whether the web view may go there, whether the address
// is handed to the system instead, whether a connectivity probe is due, and
// where the main view is sent instead (the https form of an http app address).
struct NavigationDecision {
  bool allow = false;
  bool open_externally = false;
  bool start_probe = false;
  std::optional<std::string> navigate_main;
  bool operator==(const NavigationDecision&) const = default;
};
// An http address on an app host never loads: it is denied, and the main view
// goes to its https form when the app asked for it or, with no requester
// known, the user did; never for a redirect (a server that sends https to
// http would send the window round for ever). Mail, phone and SMS addresses go to the system only
// with the user's gesture.
NavigationDecision decide_navigation(const url::Url& address, const RequestContext& context);

// The new-window hook; whatever it does, the answer is always deny. Nothing
// happens without the user's gesture; an app address loads in the main view
// only when the app asked for it (an http one in its https form).
enum class NewWindowAction { Nothing, OpenExternally, NavigateMain };
struct NewWindowDecision {
  NewWindowAction action = NewWindowAction::Nothing;
  std::string address;  // what is opened or loaded
  bool operator==(const NewWindowDecision&) const = default;
};
NewWindowDecision decide_new_window(const url::Url& address, const RequestContext& context);

// The page-load hook.
enum class PageLoadAction {
  Nothing,
  BounceBack,  // a foreign document (a page, a blob, a data document not the shell's own) started to load
  AppPage,     // an app page started to load: it resets the burst
  Marketing,   // a page of the hosted site outside the app: go to the landing address
};
PageLoadAction decide_page_load(shell::LoadPhase phase, const url::Url& address);

// The data address of one of the shell's own pages (offline, crash).
bool is_builtin_page(const url::Url& address);

std::string_view load_phase_name(shell::LoadPhase phase);

}  // namespace tallowmere::navigation
