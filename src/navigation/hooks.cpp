#include "src/navigation/hooks.h"

#include "config/origin.h"
#include "lib/diag.h"
#include "shell/user_activation.h"
#include "src/navigation/crash_page.h"
#include "src/navigation/crash_recovery.h"
#include "src/navigation/external_open.h"
#include "src/navigation/open_limit.h"
#include "src/navigation/policy.h"
#include "src/navigation/probe.h"

namespace tallowmere::navigation {

namespace {

constexpr const char* kMainLabel = "main";

struct Policy {
  Policy(shell::App& owner, NavigationEnvironment env) : app(owner), environment(std::move(env)) {}

  shell::App& app;
  NavigationEnvironment environment;
  SharedNavigationState state;

  Clock::time_point now() const { return environment.now ? environment.now() : Clock::now(); }

  // The gesture is the engine's, or an activation the shell granted just
  // before (a click on one of the app's notifications).
  RequestContext context_of(const shell::NavigationRequest& request) const {
    RequestContext context;
    context.user_gesture =
        request.user_gesture || (environment.shell_activation && environment.shell_activation(now()));
    context.redirect = request.redirect;
    if (!request.requester.empty()) {
      if (auto requester = url::Url::parse(request.requester)) context.requester = *requester;
    }
    return context;
  }

  // Every hand-over to the system passes the rate limit; the rest are dropped.
  void open(const std::string& address) {
    if (!environment.open_externally) return;
    bool admitted;
    {
      std::lock_guard lock(open_mutex);
      admitted = open_limit.admit(now());
    }
    if (!admitted) {
      diag("too many addresses handed to the system, dropping {}", address);
      return;
    }
    environment.open_externally(address);
  }

  bool on_navigation(const shell::NavigationRequest& request) {
    diag("navigation request: {}", request.url);
    auto parsed = url::Url::parse(request.url);
    if (!parsed) return false;
    NavigationDecision decision = decide_navigation(*parsed, context_of(request));
    // The probe is asked for before the answer; it never delays it.
    if (decision.start_probe && environment.start_probe) environment.start_probe();
    if (decision.open_externally) open(parsed->href());
    if (decision.navigate_main) {
      // After the engine has the answer: a load started while it still
      // decides this one would be cancelled with it.
      diag("plain http to the hosted site, going to {}", *decision.navigate_main);
      app.post([&app = app, target = *decision.navigate_main] {
        if (auto main = app.window(kMainLabel)) ignore(main->navigate(target));
      });
    }
    return decision.allow;
  }

  void on_new_window(const shell::NavigationRequest& request) {
    diag("new window request: {}", request.url);
    auto parsed = url::Url::parse(request.url);
    if (!parsed) return;
    NewWindowDecision decision = decide_new_window(*parsed, context_of(request));
    switch (decision.action) {
      case NewWindowAction::OpenExternally:
        open(decision.address);
        break;
      case NewWindowAction::NavigateMain:
        if (auto main = app.window(kMainLabel)) ignore(main->navigate(decision.address));
        break;
      case NewWindowAction::Nothing:
        break;
    }
  }

  void on_page_load(shell::Window& reporter, shell::LoadPhase phase, const std::string& address) {
    diag("page load {}: {}", load_phase_name(phase), address);
    auto parsed = url::Url::parse(address);
    if (!parsed) return;
    switch (decide_page_load(phase, *parsed)) {
      case PageLoadAction::BounceBack: {
        const Clock::time_point at = now();
        // The lock is held for the state update only, never while the opener
        // runs or the web view is navigated.
        BounceAction action = state.with([&](NavigationState& s) { return bounce_back(s, *parsed, at); });
        // A foreign blob or data document has nothing the system could open.
        if (action.open && is_web_scheme(*parsed)) open(parsed->href());
        diag("leaving for {}", action.target);
        ignore(reporter.navigate(action.target));
        break;
      }
      case PageLoadAction::AppPage:
        state.with([&](NavigationState& s) { record_app_page(s, *parsed); });
        break;
      case PageLoadAction::Marketing: {
        diag("marketing page inside the app, going to {}", config::LANDING_PATH);
        auto landing = url::Url::parse(config::LANDING_URL);
        if (landing) ignore(reporter.navigate(landing->href()));
        break;
      }
      case PageLoadAction::Nothing:
        break;
    }
  }

  // The web process ended: reload the last app page that started loading
  // (else the landing address), or show the crash page once it keeps ending.
  void on_web_process_ended(shell::Window& reporter) {
    RecoveryAction action;
    {
      std::lock_guard lock(crash_mutex);
      action = record_web_process_end(crashes, now());
    }
    if (action == RecoveryAction::ShowCrashPage) {
      diag("web process ended again, showing the crash page");
      ignore(reporter.navigate(crash_page_address()));
      return;
    }
    std::string target = state.with([](NavigationState& s) { return s.last_app_url.value_or(config::LANDING_URL); });
    diag("web process ended, reloading {}", target);
    ignore(reporter.navigate(target));
  }

  std::mutex crash_mutex;
  CrashHistory crashes;
  std::mutex open_mutex;
  OpenLimit open_limit;
};

}  // namespace

shell::WebViewHooks make_navigation_hooks(shell::App& app, NavigationEnvironment environment) {
  auto policy = std::make_shared<Policy>(app, std::move(environment));
  shell::WebViewHooks hooks;
  hooks.on_navigation = [policy](const shell::NavigationRequest& request) { return policy->on_navigation(request); };
  hooks.on_new_window = [policy](const shell::NavigationRequest& request) { policy->on_new_window(request); };
  hooks.on_page_load = [policy](shell::Window& reporter, shell::LoadPhase phase, const std::string& address) {
    policy->on_page_load(reporter, phase, address);
  };
  hooks.on_web_process_ended = [policy](shell::Window& reporter) { policy->on_web_process_ended(reporter); };
  return hooks;
}

shell::WebViewHooks make_navigation_hooks(shell::App& app) {
  // The probe's task reaches the main window through `app`. The application
  // object is created once at start and lives until the process ends (the
  // program leaves through _Exit without destroying it), so the reference
  // stays valid for every probe task.
  // The probe takes the way the system's proxy settings give, like the web view.
  auto probe = std::make_shared<ConnectivityProbe>(
      app.tasks(), system_probe_network(app.backend().proxy_lookup(), app.tasks().stop_descriptor()),
      [&app] { show_offline_page(app); });
  NavigationEnvironment environment;
  // The opener starts without waiting; its failure to start and its exit
  // status are of no consequence.
  environment.open_externally = [&app](const std::string& address) { open_externally(app, address); };
  environment.now = [] { return Clock::now(); };
  environment.start_probe = [probe] { probe->request_start(); };
  environment.shell_activation = [](Clock::time_point at) { return shell::user_activation().active(at); };
  return make_navigation_hooks(app, std::move(environment));
}

}  // namespace tallowmere::navigation
