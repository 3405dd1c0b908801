#include "shell/gtk/webview_hooks.h"

#include <exception>

#include "lib/diag.h"
#include "shell/gtk/guarded.h"

namespace tallowmere::shell::gtk {

namespace {

// The request as the hooks see it: the address, whether the engine counts it
// as the user's doing, and who asked. The engine names the asking document
// only through the Referer it puts on the request (the whole address, or its
// origin alone when the request leaves that origin).
NavigationRequest action_request(WebKitNavigationAction* action) {
  NavigationRequest out;
  if (action == nullptr) return out;
  out.user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
  out.redirect = webkit_navigation_action_is_redirect(action) != FALSE;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (request == nullptr) return out;
  out.url = to_string(webkit_uri_request_get_uri(request));
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
    out.requester = to_string(soup_message_headers_get_one(headers, "Referer"));
  }
  return out;
}

// A successful response marked as an attachment, or of a type the view
// cannot show. Answers without content (204, 205) and errors are left to the
// engine, which shows them or nothing.
bool response_is_download(WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  if (response == nullptr) return false;
  const guint status = webkit_uri_response_get_status_code(response);
  const bool http = status != 0;
  if (http && (status < 200 || status > 299 || status == 204 || status == 205)) return false;
  if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
    GCharPtr disposition;
    if (soup_message_headers_get_content_disposition(headers, disposition.out(), nullptr) &&
        g_ascii_strcasecmp(disposition.get(), "attachment") == 0) {
      return true;
    }
  }
  return !webkit_response_policy_decision_is_mime_type_supported(decision);
}

}  // namespace

WebViewHookSignals::WebViewHookSignals(WebKitWebView* view, WebViewHooks hooks, std::shared_ptr<Window> reporter)
    : hooks_(std::move(hooks)), reporter_(std::move(reporter)) {
  decide_policy_ = SignalConnection(view, g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this));
  create_ = SignalConnection(view, g_signal_connect(view, "create", G_CALLBACK(on_create), this));
  load_changed_ = SignalConnection(view, g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this));
  terminated_ = SignalConnection(
      view, g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this));
}

gboolean WebViewHookSignals::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                              WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebViewHookSignals*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      if (!self->hooks_.on_navigation) return FALSE;
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      NavigationRequest request = action_request(webkit_navigation_policy_decision_get_navigation_action(navigation));
      bool allow = false;  // a hook that fails denies
      guarded("navigation hook", [&] { allow = self->hooks_.on_navigation(request); });
      if (allow) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      NavigationRequest request = action_request(webkit_navigation_policy_decision_get_navigation_action(navigation));
      if (self->hooks_.on_new_window) {
        guarded("new-window hook", [&] { self->hooks_.on_new_window(request); });
      }
      webkit_policy_decision_ignore(decision);  // the shell never opens a window
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // A response that is to be saved rather than shown becomes a download;
      // the download hook then decides whether and where it is saved. The
      // page stays where it was either way.
      if (!self->hooks_.on_download) return FALSE;
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!response_is_download(response_decision)) return FALSE;  // the engine's own decision
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* WebViewHookSignals::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<WebViewHookSignals*>(data);
  if (self->hooks_.on_new_window) {
    guarded("new-window hook", [&] { self->hooks_.on_new_window(action_request(action)); });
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
  guarded("page-load hook",
          [&] { self->hooks_.on_page_load(*reporter, phase, to_string(webkit_web_view_get_uri(view))); });
}

}  // namespace tallowmere::shell::gtk

namespace tallowmere::shell::gtk {

void WebViewHookSignals::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                                   gpointer data) {
  // Termination asked for through the API is the shell's own doing.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* self = static_cast<WebViewHookSignals*>(data);
  diag("web process ended ({})", reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit");
  if (!self->hooks_.on_web_process_ended || !self->reporter_) return;
  auto reporter = self->reporter_;
  guarded("web-process hook", [&] { self->hooks_.on_web_process_ended(*reporter); });
}

}  // namespace tallowmere::shell::gtk
