// What choosing a menu item does: custom ids and check items go to the sink,
// standard items act on the window the menu belongs to (the tray's menu: the
// last focused window).
#include <exception>

#include "lib/diag.h"
#include "shell/gtk/gtk_backend_impl.h"
#include "shell/gtk/native_window.h"

namespace tallowmere::shell::gtk {

namespace {

const char* editing_command(StandardItem which) {
  switch (which) {
    case StandardItem::Undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case StandardItem::Redo:
      return WEBKIT_EDITING_COMMAND_REDO;
    case StandardItem::Cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case StandardItem::Copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case StandardItem::Paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case StandardItem::SelectAll:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default:
      return nullptr;
  }
}

}  // namespace

void GtkBackend::activate_menu_item(const MenuBinding& binding, const MenuItem& item) {
  if (item.kind == MenuItem::Kind::Custom) {
    if (sink_ != nullptr) sink_->on_menu_event(item.id);
    return;
  }
  if (item.kind != MenuItem::Kind::Standard) return;

  std::shared_ptr<NativeWindow> target = binding.window_label.empty() ? active_native() : native(binding.window_label);
  if (target && target->destroyed()) target.reset();
  switch (item.standard) {
    case StandardItem::About:
      show_about(item, target ? target->gtk_window() : nullptr);
      return;
    case StandardItem::Quit:
      // The program decides how the user's quit goes (it asks the page
      // first); without a sink the loop just ends.
      if (sink_ != nullptr) {
        sink_->on_quit_requested();
      } else {
        quit_loop(0);
      }
      return;
    case StandardItem::Hide:
      if (target) ignore(target->hide());
      return;
    case StandardItem::Minimize:
      if (target) ignore(target->minimize());
      return;
    case StandardItem::CloseWindow:
      if (target) target->request_close();
      return;
    case StandardItem::HideOthers:
    case StandardItem::ShowAll:
      return;  // not on this desktop
    default:
      if (const char* command = editing_command(item.standard); command != nullptr && target) {
        webkit_web_view_execute_editing_command(target->web_view(), command);
      }
      return;
  }
}

void GtkBackend::toggle_check_item(const MenuItem& item, bool active) {
  if (!item.mark) return;
  item.mark->set_from_user(active);
  // The other menus showing this mark follow the user's choice.
  check_marks_.show(item.mark.get(), active);
  if (sink_ != nullptr) sink_->on_menu_event(item.id);
}

void GtkBackend::show_about(const MenuItem& item, GtkWindow* parent) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, item.about.name.c_str());
  gtk_about_dialog_set_version(about, item.about.version.empty() ? nullptr : item.about.version.c_str());
  gtk_about_dialog_set_website(about, item.about.website.empty() ? nullptr : item.about.website.c_str());
  gtk_about_dialog_set_logo(about, nullptr);
  if (parent != nullptr) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace tallowmere::shell::gtk
