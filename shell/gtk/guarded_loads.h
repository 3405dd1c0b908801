// The loads the shell asks of a web view (navigate, the first load), kept
// safe from the engine's error page for a failed load: see ErrorPageGuard.
// It follows the view's load-changed and load-failed signals; a request
// that waits for an error page is sent at the latest after two seconds, so
// no request is ever lost. Interface thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "shell/error_page_guard.h"
#include "shell/gtk/glib_holders.h"

namespace tallowmere::shell::gtk {

class GuardedLoads {
 public:
  explicit GuardedLoads(WebKitWebView* view);
  GuardedLoads(const GuardedLoads&) = delete;
  GuardedLoads& operator=(const GuardedLoads&) = delete;

  void load(const std::string& uri);

 private:
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data);
  static gboolean on_wait_expired(gpointer data);
  void send(const std::optional<std::string>& uri);

  WebKitWebView* view_;  // held by this object's owner, which outlives it
  ErrorPageGuard guard_;
  SignalConnection changed_;
  SignalConnection failed_;
  SourceHandle wait_timer_;
};

}  // namespace tallowmere::shell::gtk
