#include "shell/gtk/webview_hooks.h"

#include <exception>

#include "lib/diag.h"

namespace tallowmere::shell::gtk {

namespace {

std::string action_uri(WebKitNavigationAction* action) {
  if (action == nullptr) return {};
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  return request != nullptr ? to_string(webkit_uri_request_get_uri(request)) : std::string();
}

}  // namespace

WebViewHookSignals::WebViewHookSignals(WebKitWebView* view, WebViewHooks hooks, std::shared_ptr<Window> reporter)
    : hooks_(std::move(hooks)), reporter_(std::move(reporter)) {
  decide_policy_ = SignalConnection(view, g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this));
  create_ = SignalConnection(view, g_signal_connect(view, "create", G_CALLBACK(on_create), this));
  load_changed_ = SignalConnection(view, g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this));
}

gboolean WebViewHookSignals::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                              WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebViewHookSignals*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      if (!self->hooks_.on_navigation) return FALSE;
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      std::string uri = action_uri(webkit_navigation_policy_decision_get_navigation_action(navigation));
      bool allow = false;  // a hook that fails denies
      try {
        allow = self->hooks_.on_navigation(uri);
      } catch (const std::exception& e) {
        diag("navigation hook failed: {}", e.what());
      }
      if (allow) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      std::string uri = action_uri(webkit_navigation_policy_decision_get_navigation_action(navigation));
      if (self->hooks_.on_new_window) {
        try {
          self->hooks_.on_new_window(uri);
        } catch (const std::exception& e) {
          diag("new-window hook failed: {}", e.what());
        }
      }
      webkit_policy_decision_ignore(decision);  // the shell never opens a window
      return TRUE;
    }
    default:
      return FALSE;  // responses: the engine's own decision
  }
}

GtkWidget* WebViewHookSignals::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<WebViewHookSignals*>(data);
  if (self->hooks_.on_new_window) {
    try {
      self->hooks_.on_new_window(action_uri(action));
    } catch (const std::exception& e) {
      diag("new-window hook failed: {}", e.what());
    }
  }
  return nullptr;  // no new web view: window.open gets null
}

void WebViewHookSignals::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebViewHookSignals*>(data);
  if (!self->hooks_.on_page_load || !self->reporter_) return;
  LoadPhase phase;
  if (event == WEBKIT_LOAD_COMMITTED) {
    phase = LoadPhase::Started;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    phase = LoadPhase::Finished;
  } else {
    return;
  }
  // The hook may drop the last other reference to the reporter.
  auto reporter = self->reporter_;
  try {
    self->hooks_.on_page_load(*reporter, phase, to_string(webkit_web_view_get_uri(view)));
  } catch (const std::exception& e) {
    diag("page-load hook failed: {}", e.what());
  }
}

}  // namespace tallowmere::shell::gtk
