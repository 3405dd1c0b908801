#include "src/navigation/policy.h"

#include "config/origin.h"

namespace tallowmere::navigation {

NavigationDecision decide_navigation(const url::Url& address) {
  NavigationDecision decision;
  switch (classify_address(address)) {
    case AddressClass::Internal:
      decision.allow = true;
      decision.start_probe = is_app_host(address);
      break;
    case AddressClass::External:
      // A foreign web page may start; the page-load hook sends it away.
      // Mail, phone and SMS addresses never load in the web view.
      if (is_web_scheme(address)) {
        decision.allow = true;
      } else {
        decision.open_externally = true;
      }
      break;
    case AddressClass::Refused:
      break;
  }
  return decision;
}

NewWindowAction decide_new_window(const url::Url& address) {
  switch (classify_address(address)) {
    case AddressClass::External:
      return NewWindowAction::OpenExternally;
    case AddressClass::Internal:
      return is_web_scheme(address) ? NewWindowAction::NavigateMain : NewWindowAction::Nothing;
    case AddressClass::Refused:
      return NewWindowAction::Nothing;
  }
  return NewWindowAction::Nothing;
}

PageLoadAction decide_page_load(shell::LoadPhase phase, const url::Url& address) {
  if (phase != shell::LoadPhase::Started) return PageLoadAction::Nothing;
  switch (classify_address(address)) {
    case AddressClass::External:
      return PageLoadAction::BounceBack;
    case AddressClass::Internal:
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
