// The web view's navigation hooks wired to WebKit's signals: decide-policy
// (navigations and new-window requests; responses the view cannot show, or
// marked as attachments, become downloads), create (window.open),
// load-changed (committed as Started, finished as Finished) and
// web-process-terminated (a crash or a kill of the web content process).
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/gtk/glib_holders.h"
#include "shell/window.h"

namespace tallowmere::shell::gtk {

class WebViewHookSignals {
 public:
  // reporter: the window handle passed to on_page_load.
  WebViewHookSignals(WebKitWebView* view, WebViewHooks hooks, std::shared_ptr<Window> reporter);
  WebViewHookSignals(const WebViewHookSignals&) = delete;
  WebViewHookSignals& operator=(const WebViewHookSignals&) = delete;
  ~WebViewHookSignals() = default;

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data);

  WebViewHooks hooks_;
  std::shared_ptr<Window> reporter_;
  SignalConnection decide_policy_;
  SignalConnection create_;
  SignalConnection load_changed_;
  SignalConnection terminated_;
};

}  // namespace tallowmere::shell::gtk
