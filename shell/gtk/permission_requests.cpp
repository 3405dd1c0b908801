/*
 * Answers a web view's permission signals from the program's hooks, or from the user through a
 * dialog. on_permission_request maps a request to a capability, asks the hook for a verdict and
 * either answers at once or has ask() open a prompt. A button, a closed dialog, a new page and the
 * destructor all end a prompt through finish(), which answers the engine once. The state is
 * shared, so a dialog's callback can still use it while the owning object goes away; a Prompt is
 * freed with its dialog's signal closure.
 */
#include "shell/gtk/permission_requests.h"

#include <optional>
#include <string>
#include <vector>

#include "lib/diag.h"
#include "shell/gtk/guarded.h"

namespace tallowmere::shell::gtk {

// One open prompt.
struct Prompt {
  ObjectRef<WebKitPermissionRequest> request;
  // Handed back to the answer hook as first asked, so page_url names the asking page even when the
  // view has moved on.
  PermissionRequest asked;
  GtkWidget* dialog = nullptr;    // destroyed with its answer
  GtkWidget* remember = nullptr;  // the check box, inside the dialog
  // Makes finish() take effect once; the closure's cleanup reads it to see whether a denial is
  // still due.
  bool answered = false;
};

struct PermissionRequests::State {
  WebKitWebView* view = nullptr;  // not owned
  std::shared_ptr<const WebViewHooks> hooks;
  std::vector<Prompt*> open;  // prompts whose dialog is shown
  // Cleared by the destructor, so that the denials it sends no longer reach the answer hook.
  bool alive = true;
};

namespace {

using State = PermissionRequests::State;

// An empty result leaves the request to the engine. The display check comes first, so a screen
// capture is reported as Screen whatever the audio and video checks would say. A request for both
// devices becomes one MicrophoneAndCamera question, not two.
std::optional<Capability> capability_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return Capability::Screen;
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    if (audio && video) return Capability::MicrophoneAndCamera;
    if (audio) return Capability::Microphone;
    if (video) return Capability::Camera;
    return std::nullopt;
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return Capability::Location;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return Capability::Clipboard;
  return std::nullopt;
}

// Ends a prompt: the engine gets the answer, the program hears it (unless the
// window is gone), the dialog goes.
void finish(const std::shared_ptr<State>& state, Prompt* prompt, bool allowed, bool remember) {
  if (prompt->answered) return;
  prompt->answered = true;
  if (allowed) {
    webkit_permission_request_allow(prompt->request.get());
  } else {
    webkit_permission_request_deny(prompt->request.get());
  }
  if (state->alive && state->hooks->on_permission_answer) {
    guarded("permission hook", [&] { state->hooks->on_permission_answer(prompt->asked, allowed, remember); });
  }
  std::erase(state->open, prompt);
  // Destroying the dialog drops its signal closure, which may free the prompt at once. The pointer
  // is therefore copied out first, and nothing may read the prompt after that call.
  GtkWidget* dialog = prompt->dialog;
  prompt->dialog = nullptr;
  if (dialog != nullptr) gtk_widget_destroy(dialog);
}

struct PromptData {
  std::shared_ptr<State> state;
  Prompt* prompt;  // owned here
};

void ask(const std::shared_ptr<State>& state, WebKitPermissionRequest* request, const PermissionRequest& asked,
         const std::string& question) {
  auto* prompt = new Prompt;
  // The answer comes after the signal handler has returned, so the prompt needs its own reference
  // to the request.
  prompt->request = ObjectRef<WebKitPermissionRequest>::retain(request);
  prompt->asked = asked;
  // A view that sits in no window is its own toplevel, hence the type check before it is used as
  // the parent.
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(state->view));
  GtkWidget* dialog = gtk_message_dialog_new(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, GTK_DIALOG_MODAL,
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), question.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Allow", GTK_RESPONSE_ACCEPT);
  // No default: Enter on a freshly shown prompt grants nothing by accident.
  GtkWidget* remember = gtk_check_button_new_with_mnemonic("_Remember this decision");
  gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), remember);
  gtk_widget_show(remember);
  prompt->dialog = dialog;
  prompt->remember = remember;
  state->open.push_back(prompt);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
        auto* d = static_cast<PromptData*>(data);
        guarded("permission prompt", [&] {
          const bool remember_it =
              d->prompt->remember != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(d->prompt->remember));
          const bool allowed = response == GTK_RESPONSE_ACCEPT;
          // Closed without an answer: denied, nothing remembered.
          const bool answered = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT;
          // With the box ticked, Allow gives (true, true) and Deny gives (false, true); closing
          // the dialog gives (false, false), whatever the box says.
          finish(d->state, d->prompt, allowed, answered && remember_it);
        });
      }),
      new PromptData{state, prompt},
      [](gpointer data, GClosure*) {
        // Runs when the closure is finalized. During a response GLib still holds the closure, so
        // data and prompt stay valid until that handler returns.
        auto* d = static_cast<PromptData*>(data);
        // The dialog is gone: a prompt not yet answered is denied.
        if (!d->prompt->answered) {
          d->prompt->dialog = nullptr;
          finish(d->state, d->prompt, false, false);
        }
        delete d->prompt;
        delete d;
      },
      GConnectFlags(0));
  gtk_widget_show(dialog);
}

}  // namespace

PermissionRequests::PermissionRequests(WebKitWebView* view, std::shared_ptr<const WebViewHooks> hooks)
    : state_(std::make_shared<State>()) {
  state_->view = view;
  state_->hooks = std::move(hooks);
  // The handlers get a raw this, so the destructor has to disconnect them before the object goes.
  request_ =
      SignalConnection(view, g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this));
  query_ = SignalConnection(view, g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query), this));
  load_ = SignalConnection(view, g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this));
}

PermissionRequests::~PermissionRequests() {
  // Disconnected first, so that no new prompt opens while the remaining ones are denied.
  request_.disconnect();
  query_.disconnect();
  load_.disconnect();
  state_->alive = false;
  // finish() erases from the open list, so the loop walks a copy.
  auto open = state_->open;
  for (Prompt* prompt : open) finish(state_, prompt, false, false);
}

gboolean PermissionRequests::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                                   gpointer data) {
  auto* self = static_cast<PermissionRequests*>(data);
  auto capability = capability_of(request);
  if (!capability) return FALSE;  // the engine's own answer
  PermissionRequest asked;
  asked.capability = *capability;
  asked.page_url = to_string(webkit_web_view_get_uri(view));
  PermissionVerdict verdict;  // a missing or failing hook denies
  if (self->state_->hooks->on_permission_request) {
    guarded("permission hook", [&] { verdict = self->state_->hooks->on_permission_request(asked); });
  }
  switch (verdict.kind) {
    case PermissionVerdict::Kind::Allow:
      webkit_permission_request_allow(request);
      break;
    case PermissionVerdict::Kind::Deny:
      webkit_permission_request_deny(request);
      break;
    case PermissionVerdict::Kind::Ask:
      ask(self->state_, request, asked, verdict.prompt);
      break;
  }
  // TRUE claims the request even while a dialog is still open; the reference held by the prompt
  // lets the answer come later.
  return TRUE;
}

gboolean PermissionRequests::on_query(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
  auto* self = static_cast<PermissionRequests*>(data);
  if (!self->state_->hooks->on_permission_query) return FALSE;
  PermissionQuery asked;
  asked.name = to_string(webkit_permission_state_query_get_name(query));
  WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
  if (origin != nullptr) {
    // The origin belongs to the query, but its string form is a new allocation that has to be
    // freed.
    GCharPtr text(webkit_security_origin_to_string(origin));
    asked.origin = to_string(text.get());
  }
  std::optional<bool> state;
  // Tells a hook that threw from one that returned no value: the first leaves the query to the
  // engine, the second answers PROMPT.
  bool failed = true;
  guarded("permission hook", [&] {
    state = self->state_->hooks->on_permission_query(asked);
    failed = false;
  });
  if (failed) return FALSE;
  webkit_permission_state_query_finish(query, !state   ? WEBKIT_PERMISSION_STATE_PROMPT
                                              : *state ? WEBKIT_PERMISSION_STATE_GRANTED
                                                       : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

void PermissionRequests::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Prompts survive a load that has merely started; they go once the new document replaces the old
  // one.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new page: the prompts of the old one are denied and go.
  auto* self = static_cast<PermissionRequests*>(data);
  auto open = self->state_->open;
  for (Prompt* prompt : open) finish(self->state_, prompt, false, false);
}

}  // namespace tallowmere::shell::gtk
