/*
 * Turns typing, keys and button clicks in the bar into calls on the engine's find controller, and
 * shows what it answers. A request is noted in progress_ before it goes to the controller; the
 * answer comes back later as a signal, which updates progress_ and redraws the count from it.
 * Closing and emptying the entry both clear progress_ and end the search. The handlers carry a
 * bare pointer to the object, so they must all be disconnected before it goes.
 */
#include "shell/gtk/find_bar.h"

#include <string>

#include "shell/gtk/guarded.h"

namespace tallowmere::shell::gtk {

namespace {

void set_accessible_name(GtkWidget* widget, const char* name) {
  if (AtkObject* accessible = gtk_widget_get_accessible(widget)) atk_object_set_name(accessible, name);
}

// An icon has no text of its own, so the name serves both as the tooltip and as what a screen
// reader says.
GtkWidget* icon_button(const char* icon, const char* name) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(button, name);
  set_accessible_name(button, name);
  return button;
}

}  // namespace

FindBar::FindBar(WebKitWebView* view) : view_(view), controller_(webkit_web_view_get_find_controller(view)) {
  // retain() sinks the new box's floating reference, so the bar stays valid here whether or not a
  // window has packed it.
  bar_ = ObjectRef<GtkWidget>::retain(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6));
  gtk_container_set_border_width(GTK_CONTAINER(bar_.get()), 4);
  set_accessible_name(bar_.get(), "Find bar");

  entry_ = gtk_search_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 28);
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), kFindEntryName);
  set_accessible_name(entry_, kFindEntryName);

  count_ = gtk_label_new("");
  gtk_label_set_width_chars(GTK_LABEL(count_), 12);
  gtk_label_set_xalign(GTK_LABEL(count_), 0);

  GtkWidget* previous = icon_button("go-up-symbolic", kFindPreviousName);
  GtkWidget* next = icon_button("go-down-symbolic", kFindNextName);
  GtkWidget* close = icon_button("window-close-symbolic", kFindCloseName);

  GtkBox* box = GTK_BOX(bar_.get());
  gtk_box_pack_start(box, entry_, FALSE, FALSE, 0);
  gtk_box_pack_start(box, previous, FALSE, FALSE, 0);
  gtk_box_pack_start(box, next, FALSE, FALSE, 0);
  gtk_box_pack_start(box, count_, FALSE, FALSE, 0);
  gtk_box_pack_end(box, close, FALSE, FALSE, 0);
  // The order matters: show_all does nothing on a widget already marked no_show_all. The children
  // are made visible first, so open() need only show the box, and the mark then keeps a show_all
  // on the window from revealing the bar.
  gtk_widget_show_all(bar_.get());
  gtk_widget_set_no_show_all(bar_.get(), TRUE);
  gtk_widget_hide(bar_.get());

  // The buttons live as long as the bar; their handlers need no disconnect
  // beyond the bar's own destruction, which happens after this object.
  g_signal_connect_swapped(previous, "clicked", G_CALLBACK(+[](gpointer data) {
                             guarded("find previous", [&] { static_cast<FindBar*>(data)->previous(); });
                           }),
                           this);
  g_signal_connect_swapped(
      next, "clicked",
      G_CALLBACK(+[](gpointer data) { guarded("find next", [&] { static_cast<FindBar*>(data)->next(); }); }), this);
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(+[](gpointer data) {
                             guarded("find close", [&] { static_cast<FindBar*>(data)->close(true); });
                           }),
                           this);
  // "changed" comes at every edit, without the delay of the search entry's own "search-changed".
  changed_ = SignalConnection(entry_, g_signal_connect(entry_, "changed", G_CALLBACK(on_changed), this));
  entry_key_ = SignalConnection(entry_, g_signal_connect(entry_, "key-press-event", G_CALLBACK(on_entry_key), this));
  found_ = SignalConnection(controller_, g_signal_connect(controller_, "found-text", G_CALLBACK(on_found), this));
  failed_ =
      SignalConnection(controller_, g_signal_connect(controller_, "failed-to-find-text", G_CALLBACK(on_failed), this));
  bar_key_ =
      SignalConnection(bar_.get(), g_signal_connect(bar_.get(), "key-press-event", G_CALLBACK(on_bar_key), this));
  load_changed_ = SignalConnection(view, g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this));
  uri_changed_ = SignalConnection(view, g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), this));
}

// Whatever packed the bar may hold its own reference, so the widgets can outlive this object, as
// can the view and its controller.
FindBar::~FindBar() {
  changed_.disconnect();
  entry_key_.disconnect();
  found_.disconnect();
  failed_.disconnect();
  bar_key_.disconnect();
  load_changed_.disconnect();
  uri_changed_.disconnect();
  // The buttons' handlers carry this object: they go with the bar's children.
  GList* children = gtk_container_get_children(GTK_CONTAINER(bar_.get()));
  for (GList* child = children; child != nullptr; child = child->next) {
    // Matches by the data pointer alone, which takes off each button's handler without keeping its
    // id. The entry and the label have none left to match.
    g_signal_handlers_disconnect_matched(child->data, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  }
  // Frees the list only; the children belong to the bar.
  g_list_free(children);
}

bool FindBar::is_open() const { return gtk_widget_get_visible(bar_.get()) != FALSE; }

namespace {

// "page#top" gives "page". Without a '#', find() returns npos and the whole text is kept; a null
// address counts as empty.
std::string without_fragment(const gchar* uri) {
  std::string text = uri != nullptr ? uri : "";
  return text.substr(0, text.find('#'));
}

}  // namespace

void FindBar::open() {
  if (!is_open()) {
    // Noted only when the bar goes from hidden to shown. While it stays open, on_uri_changed
    // closes it once the address differs from this in more than its fragment.
    page_ = without_fragment(webkit_web_view_get_uri(view_));
    gtk_widget_show(bar_.get());
  }
  gtk_widget_grab_focus(entry_);  // selects the entry's text
}

void FindBar::close(bool back_to_page) {
  // A second close must not end a search again or pull the focus to the page.
  if (!is_open()) return;
  // Cleared before show_progress(), which would otherwise put the old count or error mark back.
  // The entry keeps its text for the next open().
  progress_.clear();
  webkit_find_controller_search_finish(controller_);
  gtk_widget_hide(bar_.get());
  show_progress();
  if (back_to_page) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::search() {
  const gchar* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  // Empty text ends the search, which takes the highlights off the page, and redraws at once since
  // no answer will come. Otherwise the old count stays until on_found or on_failed replaces it.
  if (text == nullptr || *text == '\0') {
    progress_.clear();
    webkit_find_controller_search_finish(controller_);
    show_progress();
    return;
  }
  progress_.searched();
  webkit_find_controller_search(
      controller_, text, WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND, kFindMatchLimit);
}

void FindBar::next() {
  const gchar* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  // With an empty entry search() has ended the search, so there is no match to step to.
  if (text == nullptr || *text == '\0') return;
  progress_.stepped_next();
  webkit_find_controller_search_next(controller_);
}

void FindBar::previous() {
  const gchar* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (text == nullptr || *text == '\0') return;
  progress_.stepped_previous();
  webkit_find_controller_search_previous(controller_);
}

void FindBar::show_progress() {
  const std::string text = progress_.text();
  gtk_label_set_text(GTK_LABEL(count_), text.c_str());
  GtkStyleContext* style = gtk_widget_get_style_context(entry_);
  if (progress_.failed()) {
    gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
  } else {
    gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
  }
}

void FindBar::on_changed(GtkEditable*, gpointer data) {
  guarded("find text", [&] { static_cast<FindBar*>(data)->search(); });
}

gboolean FindBar::on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  // Leaves out Caps Lock and Num Lock: Shift with Caps Lock, 0x3, becomes 0x1. Only Shift is
  // tested below, so Ctrl+Enter also goes to the next match.
  const guint state = event->state & gtk_accelerator_get_default_mod_mask();
  gboolean handled = FALSE;
  guarded("find key", [&] {
    switch (event->keyval) {
      case GDK_KEY_Escape:
        self->close(true);
        handled = TRUE;
        break;
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter:
      case GDK_KEY_ISO_Enter:
        if ((state & GDK_SHIFT_MASK) != 0) {
          self->previous();
        } else {
          self->next();
        }
        handled = TRUE;
        break;
      default:
        break;
    }
  });
  // TRUE stops the key here, before the entry's own handling and before on_bar_key; other keys go
  // on to the entry as typing.
  return handled;
}

void FindBar::on_found(WebKitFindController*, guint count, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  guarded("find found", [&] {
    self->progress_.found(count);
    self->show_progress();
  });
}

void FindBar::on_failed(WebKitFindController*, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  guarded("find failed", [&] {
    self->progress_.not_found();
    self->show_progress();
  });
}

gboolean FindBar::on_bar_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  // A key the bar's focused control left alone (Escape on a button).
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  guarded("find bar key", [&] { static_cast<FindBar*>(data)->close(true); });
  return TRUE;
}

void FindBar::page_changed() {
  if (!is_open()) return;
  GtkWidget* top = gtk_widget_get_toplevel(bar_.get());
  GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  // Worked out before close(), since hiding the bar takes the focus away from its children. A
  // widget is not its own ancestor, hence the separate test for the bar. Focus elsewhere in the
  // window is left where it is.
  const bool focused = focus != nullptr && (focus == bar_.get() || gtk_widget_is_ancestor(focus, bar_.get()));
  close(focused);
}

void FindBar::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Until the commit the old document is still shown, and a load that fails earlier leaves it
  // there. A reload commits too, so it also closes the bar.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  guarded("find page change", [&] { static_cast<FindBar*>(data)->page_changed(); });
}

void FindBar::on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  guarded("find address change", [&] {
    // Opened on "page#a", a move to "page#b" keeps the bar and a move to "other" closes it. One
    // navigation can reach both this and on_load_changed; the second finds the bar closed and does
    // nothing.
    if (self->is_open() && without_fragment(webkit_web_view_get_uri(view)) != self->page_) self->page_changed();
  });
}

}  // namespace tallowmere::shell::gtk
