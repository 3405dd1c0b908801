// The window's own shortcuts (find, print, reload, back, forward) and the
// mouse's back and forward buttons, routed so that a page keeps the keys it
// takes. A key pressed while the web view has the focus goes to the page
// first; a script of the shell's own key world, in every frame, waits until
// the page's keydown has been dispatched and reports whether the page
// prevented its default. Only a trusted keydown the page left alone acts:
// the engine's own answer is not used, because it reports some keys (Alt+Left)
// as handled though no page script took them. A key pressed while the focus
// is elsewhere in the window (the find bar) acts at once. The mouse's back and
// forward buttons act on the press and never reach the page, so they never
// follow the link under the pointer. The menu bar's accelerators are
// untouched: they stay in the window's accelerator group.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "shell/gtk/glib_holders.h"
#include "shell/window_keys.h"

namespace tallowmere::shell::gtk {

inline constexpr const char* kKeyWorld = "tallowmere-keys";
inline constexpr const char* kKeyHandler = "tm_key";

class KeyRouting {
 public:
  using Act = std::function<void(WindowShortcut)>;

  // Adds the key script to the view's content manager (before the first
  // load) and connects the window's and the view's events.
  KeyRouting(GtkWindow* window, WebKitWebView* view, Act act);
  ~KeyRouting();
  KeyRouting(const KeyRouting&) = delete;
  KeyRouting& operator=(const KeyRouting&) = delete;

 private:
  static gboolean on_window_key(GtkWidget* widget, GdkEventKey* event, gpointer data);
  static gboolean on_button(GtkWidget* widget, GdkEventButton* event, gpointer data);
  static void on_page_key(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data);
  bool view_has_focus() const;

  GtkWindow* window_;
  WebKitWebView* view_;
  ObjectRef<WebKitUserContentManager> manager_;
  Act act_;
  SignalConnection window_key_;
  SignalConnection button_press_;
  SignalConnection button_release_;
  SignalConnection page_key_;
};

// The DOM key value of a GDK key (the few the shortcuts use, and letters).
KeyChord chord_of(const GdkEventKey* event);

}  // namespace tallowmere::shell::gtk
