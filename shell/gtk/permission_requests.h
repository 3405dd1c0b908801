// The engine's permission requests of one web view (microphone, camera,
// screen, location, another program's clipboard) and its Permissions API
// queries, put to the on_permission_* hooks. A request the program wants the
// user to answer gets the window's own modal dialog: the question, "Allow",
// "Deny" and a "Remember this decision" check box. Closing the dialog, or the
// page going away while it is open, denies without remembering. Requests of
// other kinds (notifications, which have their own bridge, media keys…) are
// left to the engine, which denies them.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/gtk/glib_holders.h"
#include "shell/window.h"

namespace tallowmere::shell::gtk {

class PermissionRequests {
 public:
  PermissionRequests(WebKitWebView* view, std::shared_ptr<const WebViewHooks> hooks);
  PermissionRequests(const PermissionRequests&) = delete;
  PermissionRequests& operator=(const PermissionRequests&) = delete;
  ~PermissionRequests();

  struct State;

 private:
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data);
  static gboolean on_query(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer data);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);

  std::shared_ptr<State> state_;
  SignalConnection request_;
  SignalConnection query_;
  SignalConnection load_;
};

}  // namespace tallowmere::shell::gtk
