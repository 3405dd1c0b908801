/*
 * Sends load requests to the web view, or holds them back while the guard says that an error page
 * is still due. The view's load signals are fed to the guard, and an address it hands back goes
 * through send() into load() again. A timer ends the wait if those signals do not.
 */
#include "shell/gtk/guarded_loads.h"

#include "lib/diag.h"

namespace tallowmere::shell::gtk {

namespace {

constexpr guint kLongestWaitMs = 2000;

// The failures for which the engine shows no error page of its own.
ErrorPageGuard::Failure failure_kind(const GError* error) {
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD)) {
    return ErrorPageGuard::Failure::Cancelled;
  }
  return ErrorPageGuard::Failure::Error;
}

}  // namespace

GuardedLoads::GuardedLoads(WebKitWebView* view) : view_(view) {
  // The handlers receive a plain pointer to this object, so it must stay at one address; copying
  // is deleted for that reason.
  changed_ = SignalConnection(view, g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this));
  failed_ = SignalConnection(view, g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this));
}

void GuardedLoads::load(const std::string& uri) {
  if (guard_.request(uri)) {
    webkit_web_view_load_uri(view_, uri.c_str());
    return;
  }
  diag("load of {} waits for the error page", uri);
  // A running timer is not restarted: with requests at 0 ms and 1500 ms, the wait still ends at
  // 2000 ms.
  if (!wait_timer_) wait_timer_.reset(g_timeout_add(kLongestWaitMs, on_wait_expired, this));
}

void GuardedLoads::send(const std::optional<std::string>& uri) {
  if (!uri) return;
  // Cleared before load(), which may have to wait again and starts a new timer only when none is
  // set.
  wait_timer_.reset();
  load(*uri);
}

void GuardedLoads::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GuardedLoads*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->send(self->guard_.load_started());
      break;
    case WEBKIT_LOAD_COMMITTED:
      self->guard_.load_committed();
      break;
    case WEBKIT_LOAD_FINISHED:
      self->send(self->guard_.load_finished());
      break;
    default:
      break;
  }
}

gboolean GuardedLoads::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* self = static_cast<GuardedLoads*>(data);
  ErrorPageGuard::FailureAnswer answer = self->guard_.load_failed(failure_kind(error), to_string(uri));
  if (!answer.show_error_page) diag("no error page for {}: a newer load is on its way", to_string(uri));
  self->send(answer.send_now);
  // TRUE stops the engine's own handler, the one that loads its error page.
  return answer.show_error_page ? FALSE : TRUE;
}

gboolean GuardedLoads::on_wait_expired(gpointer data) {
  auto* self = static_cast<GuardedLoads*>(data);
  // Released before send(), whose reset would otherwise remove the very source that is being
  // dispatched.
  self->wait_timer_.release();  // the source removes itself
  self->send(self->guard_.stop_waiting());
  return G_SOURCE_REMOVE;
}

}  // namespace tallowmere::shell::gtk
