#include "src/navigation/policy.h"

#include "config/origin.h"
#include "src/navigation/crash_page.h"
#include "src/navigation/offline_page.h"

namespace tallowmere::navigation {

namespace {

bool is_openable_scheme(const url::Url& address) {
  const std::string scheme = address.scheme();
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel" || scheme == "sms";
}

// The address the main view is given for an app address: the address
// itself, or the https form of an http one.
std::string secure_href(const url::Url& address) {
  if (address.scheme() == "http") {
    if (auto secure = https_form(address)) return secure->href();
  }
  return address.href();
}

}  // namespace

bool requested_by_app(const RequestContext& context) {
  return context.requester && is_secure_app_address(*context.requester);
}

std::optional<url::Url> https_form(const url::Url& address) {
  if (address.scheme() != "http") return std::nullopt;
  // The scheme is all that changes (the parser has already dropped an
  // explicit port 80, the default of http; another port stays).
  auto secure = url::Url::parse("https:" + address.href().substr(std::string_view("http:").size()));
  if (!secure) return std::nullopt;
  return *secure;
}

NavigationDecision decide_navigation(const url::Url& address, const RequestContext& context) {
  NavigationDecision decision;
  switch (classify_address(address)) {
    case AddressClass::Internal:
      if (address.scheme() == "http") {
        // Plain http to the hosted site could be answered by anyone on the
        // way: the request is never sent. A frame of another site gets
        // nothing; the app's own request, or the user's with no requester
        // known (a downgrade from https sends no Referer), gets the https form.
        const bool asked = requested_by_app(context) || (!context.requester && context.user_gesture);
        if (asked && !context.redirect) {
          if (auto secure = https_form(address)) decision.navigate_main = secure->href();
        }
        break;
      }
      decision.allow = true;
      decision.start_probe = is_app_host(address);
      break;
    case AddressClass::External:
      // A foreign web page, or a blob of another origin, may start; the
      // page-load hook sends a top-level one away. Mail, phone and SMS
      // addresses never load in the web view, and go to the system only
      // when the user asked.
      if (is_web_scheme(address) || address.scheme() == "blob") {
        decision.allow = true;
      } else {
        decision.open_externally = context.user_gesture;
      }
      break;
    case AddressClass::Refused:
      break;
  }
  return decision;
}

NewWindowDecision decide_new_window(const url::Url& address, const RequestContext& context) {
  if (!context.user_gesture) return {};
  switch (classify_address(address)) {
    case AddressClass::External:
      if (!is_openable_scheme(address)) return {};
      return {NewWindowAction::OpenExternally, address.href()};
    case AddressClass::Internal:
      if (!is_web_scheme(address) || !requested_by_app(context)) return {};
      return {NewWindowAction::NavigateMain, secure_href(address)};
    case AddressClass::Refused:
      return {};
  }
  return {};
}

bool is_builtin_page(const url::Url& address) {
  static const std::string offline = offline_page_address();
  static const std::string crash = crash_page_address();
  return address.scheme() == "data" && (address.href() == offline || address.href() == crash);
}

PageLoadAction decide_page_load(shell::LoadPhase phase, const url::Url& address) {
  if (phase != shell::LoadPhase::Started) return PageLoadAction::Nothing;
  switch (classify_address(address)) {
    case AddressClass::External:
      return PageLoadAction::BounceBack;
    case AddressClass::Internal:
      // A data document in the window is the shell's own page or nothing
      // the window keeps: a page could dress one up as the app.
      if (address.scheme() == "data")
        return is_builtin_page(address) ? PageLoadAction::Nothing : PageLoadAction::BounceBack;
      if (!is_app_host(address)) return PageLoadAction::Nothing;
      return config::is_app_path(address.path()) ? PageLoadAction::AppPage : PageLoadAction::Marketing;
    case AddressClass::Refused:
      return PageLoadAction::Nothing;
  }
  return PageLoadAction::Nothing;
}

std::string_view load_phase_name(shell::LoadPhase phase) {
  return phase == shell::LoadPhase::Started ? "started" : "finished";
}

}  // namespace tallowmere::navigation
