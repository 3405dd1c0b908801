// Message dialogs: application-modal, answered on the interface thread; a
// caller on another thread waits for the answer.
#include "shell/gtk/gtk_backend_impl.h"
#include "shell/gtk/native_window.h"
#include "shell/post_and_wait.h"

namespace tallowmere::shell::gtk {

bool GtkBackend::message_dialog(const MessageDialog& dialog) {
  return post_and_wait(
      on_ui_thread(), [this](std::function<void()> posted) { loop_->post(std::move(posted)); },
      [weak = weak_from_this(), dialog] {
        // The posted work may run after the backend is gone, which counts as declined. The locked
        // pointer also keeps the backend alive while the dialog's nested loop runs.
        auto backend = weak.lock();
        return backend ? backend->message_dialog_on_ui(dialog) : false;
      },
      [] { return false; });  // the loop ended before the dialog could be shown: declined
}

bool GtkBackend::message_dialog_on_ui(const MessageDialog& dialog) {
  std::shared_ptr<NativeWindow> parent = active_native();
  GtkWindow* parent_window = parent && !parent->destroyed() ? parent->gtk_window() : nullptr;
  // One non-empty label is enough for the two-button form; with both empty, a lone OK answers
  // true.
  const bool two_buttons = !dialog.accept_label.empty() || !dialog.decline_label.empty();
  // The "%s" keeps a percent sign in the title from being read as a format.
  GtkWidget* widget = gtk_message_dialog_new(
      parent_window, GTK_DIALOG_MODAL, dialog.kind == DialogKind::Warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO,
      GTK_BUTTONS_NONE, "%s", dialog.title.c_str());
  if (!dialog.message.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", dialog.message.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
  gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
  if (two_buttons) {
    gtk_dialog_add_button(GTK_DIALOG(widget), dialog.decline_label.c_str(), GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(widget), dialog.accept_label.c_str(), GTK_RESPONSE_ACCEPT);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(widget), "OK", GTK_RESPONSE_ACCEPT);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT);

  if (loop_->ended()) {
    // No loop to answer in any more (the exit clean-up): decline.
    gtk_widget_destroy(widget);
    return false;
  }
  // gtk_dialog_run spins a nested main loop, so a second dialog can open before this one returns.
  // Hence the removal below goes by pointer, not by position, and comes before the destroy so that
  // the list keeps no dead widget.
  open_dialogs_.push_back(GTK_DIALOG(widget));
  const int response = gtk_dialog_run(GTK_DIALOG(widget));
  std::erase(open_dialogs_, GTK_DIALOG(widget));
  gtk_widget_destroy(widget);
  // Closing the window or pressing Escape gives another response code, so it counts as declined.
  return response == GTK_RESPONSE_ACCEPT;
}

}  // namespace tallowmere::shell::gtk
