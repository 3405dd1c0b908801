// The navigation policy attached to the main window: the navigation hook, the
// new-window hook and the page-load hook. The decisions come from policy.h and
// navigation_state.h; this glue only carries them out.
#pragma once

#include <functional>
#include <memory>

#include "platform/opener.h"
#include "shell/app.h"
#include "shell/window.h"
#include "src/navigation/navigation_state.h"

namespace tallowmere::navigation {

// What the hooks act through; tests give recorders and a clock of their own.
struct NavigationEnvironment {
  platform::Opener open_externally;        // hands an address to the system
  std::function<Clock::time_point()> now;  // the monotonic clock
  std::function<void()> start_probe;       // asks for a connectivity probe
  // Whether the shell saw the user act just before (shell/user_activation.h);
  // empty: never.
  std::function<bool(Clock::time_point)> shell_activation;
};

// The hooks over one navigation state. The new-window hook looks up the main
// window through `app`, which must outlive the hooks (it owns the window that
// holds them).
shell::WebViewHooks make_navigation_hooks(shell::App& app, NavigationEnvironment environment);

// The hooks as the program runs them: the system opener, the steady clock, the
// process's user activation and a connectivity probe that takes the backend's proxy resolver and whose failure
// shows the offline page in `app`'s main window.
shell::WebViewHooks make_navigation_hooks(shell::App& app);

}  // namespace tallowmere::navigation
