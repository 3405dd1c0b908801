// The find bar at the bottom of the window: a search entry, the "n of m"
// count, previous and next buttons and a close button, on the engine's find
// controller. It searches as the user types (case-insensitive, wrapping);
// Enter and Shift+Enter go to the next and previous match, Escape (anywhere
// in the bar) closes the bar and gives the focus back to the page. Another
// page closes it: a new document, or the address of the same one changing
// other than in its fragment (an app that routes by history.pushState).
// Every control is reachable by keyboard and has an accessible name.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/find_progress.h"
#include "shell/gtk/glib_holders.h"

namespace tallowmere::shell::gtk {

inline constexpr const char* kFindEntryName = "Find in page";
inline constexpr const char* kFindPreviousName = "Previous match";
inline constexpr const char* kFindNextName = "Next match";
inline constexpr const char* kFindCloseName = "Close find bar";

class FindBar {
 public:
  explicit FindBar(WebKitWebView* view);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // The bar's widget, hidden until open(); the window packs it.
  GtkWidget* widget() const { return bar_.get(); }
  bool is_open() const;
  // Shows the bar (or keeps it) and puts the focus in the entry, its text
  // selected.
  void open();
  // Hides the bar and ends the search; back_to_page: the page takes the focus.
  void close(bool back_to_page);
  void next();
  void previous();

 private:
  void search();
  void show_progress();
  static void on_changed(GtkEditable*, gpointer data);
  static gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data);
  static void on_found(WebKitFindController*, guint count, gpointer data);
  static void on_failed(WebKitFindController*, gpointer data);
  static gboolean on_bar_key(GtkWidget*, GdkEventKey* event, gpointer data);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static void on_uri_changed(WebKitWebView*, GParamSpec*, gpointer data);
  // The page is gone: the bar closes, the focus going to the new page only
  // when it was in the bar.
  void page_changed();

  WebKitWebView* view_;
  WebKitFindController* controller_;  // owned by the view
  ObjectRef<GtkWidget> bar_;
  GtkWidget* entry_ = nullptr;  // children of bar_
  GtkWidget* count_ = nullptr;
  FindProgress progress_;
  std::string page_;  // the address the bar was opened on, without its fragment
  SignalConnection changed_;
  SignalConnection entry_key_;
  SignalConnection found_;
  SignalConnection failed_;
  SignalConnection bar_key_;
  SignalConnection load_changed_;
  SignalConnection uri_changed_;
};

}  // namespace tallowmere::shell::gtk
