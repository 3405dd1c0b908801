// One shell window on the interface thread: a GtkWindow holding a vertical
// box with the menu bar (when set) above the WebKitWebView. It carries out the
// window operations and reports created, moved, resized and close-requested
// events to the backend's sink. Touched on the interface thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "lib/result.h"
#include "shell/gtk/command_channel.h"
#include "shell/gtk/context_menu.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/file_drops.h"
#include "shell/gtk/find_bar.h"
#include "shell/gtk/glib_holders.h"
#include "shell/gtk/guarded_loads.h"
#include "shell/gtk/key_routing.h"
#include "shell/gtk/permission_requests.h"
#include "shell/gtk/webview_hooks.h"
#include "shell/menu.h"
#include "shell/window.h"

namespace tallowmere::shell::gtk {

class GtkBackend;
class WindowHandle;

class NativeWindow : public std::enable_shared_from_this<NativeWindow> {
 public:
  // Builds the window and its web view; nothing is loaded or shown yet.
  static Result<std::shared_ptr<NativeWindow>> create(GtkBackend& backend, const WindowOptions& options);
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  const std::string& label() const { return label_; }
  const std::shared_ptr<WindowHandle>& handle() const { return handle_; }
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_.get()); }
  WebKitWebView* web_view() const { return WEBKIT_WEB_VIEW(web_view_.get()); }
  bool destroyed() const { return destroyed_; }

  // Shows the window as configured, reports Created and starts the first load.
  void open(const WindowOptions& options);
  // Replaces the menu bar (nothing: removes it).
  Status set_menu_bar(const Menu* menu);
  // What the close button does: ask the sink, then close unless prevented.
  void request_close();
  // Destroys the native window (shutdown, or a close that was not prevented).
  void destroy();

  // Window operations.
  Status show();
  Status hide();
  Status minimize();
  Status unminimize();
  Status set_focus();
  Status activate(const std::string& activation_token);
  Status ask_page_to_close(PageCloseCallback answer);
  Status eval(const std::string& script);
  Result<std::string> current_url();
  Status navigate(const std::string& url);
  Status reload();
  Result<Size> inner_size();
  Status set_inner_size(Size size);
  Result<Position> outer_position();
  Status set_outer_position(Position position);
  Result<bool> is_maximized();
  Status maximize();
  Result<bool> is_minimized();
  Result<bool> is_fullscreen();
  Status set_fullscreen(bool fullscreen);
  Result<bool> is_decorated();
  Status set_decorations(bool decorations);
  Result<bool> is_visible();
  Result<bool> is_resizable();
  Result<double> scale_factor();

 private:
  NativeWindow(GtkBackend& backend, std::string label);
  void connect_window_signals();
  // Disconnects every handler and destroys the widgets.
  void teardown();
  void emit(WindowEvent& event);
  Position current_position();
  Size current_size();
  GdkWindowState current_state();

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_page_fullscreen(WebKitWebView*, gpointer data);
  static gboolean on_page_unfullscreen(WebKitWebView*, gpointer data);
  // A window shortcut or mouse button: find, print, or the navigation hook.
  void run_shortcut(WindowShortcut shortcut);
  // A window capped to a small work area: its frame is fitted in as it maps.
  static gboolean on_first_map(GtkWidget*, GdkEvent*, gpointer data);
  static void on_first_load(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  // The page's answer to ask_page_to_close: it closes, or a beforeunload
  // handler asks to confirm leaving.
  static void on_page_close(WebKitWebView*, gpointer data);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data);
  // The system print dialog for the page, as window.print() shows it.
  void print_page();

  GtkBackend& backend_;
  std::string label_;
  std::shared_ptr<WindowHandle> handle_;
  ObjectRef<GtkWidget> window_;
  ObjectRef<GtkWidget> box_;
  ObjectRef<GtkWidget> web_view_;
  ObjectRef<GtkWidget> menu_bar_;
  ObjectRef<GtkAccelGroup> accel_group_;
  std::unique_ptr<WebViewHookSignals> hooks_;
  std::unique_ptr<GuardedLoads> loads_;
  std::unique_ptr<FileDrops> drops_;
  std::unique_ptr<ViewDownloads> downloads_;
  std::unique_ptr<ContextMenuSignals> context_menu_;
  std::unique_ptr<PermissionRequests> permissions_;
  std::unique_ptr<FindBar> find_bar_;
  std::unique_ptr<KeyRouting> keys_;
  std::function<void(Window&, WindowShortcut)> on_navigation_shortcut_;
  SignalConnection enter_fullscreen_signal_;
  SignalConnection leave_fullscreen_signal_;
  bool page_fullscreen_ = false;  // the menu bar is hidden while it lasts
  SignalConnection first_load_signal_;
  SignalConnection page_close_signal_;
  SignalConnection script_dialog_signal_;
  PageCloseCallback page_close_answer_;  // a request waiting for the page's answer
  std::shared_ptr<CommandChannel> commands_;
  SignalConnection delete_signal_;
  SignalConnection destroy_signal_;
  SignalConnection configure_signal_;
  SignalConnection focus_signal_;
  SignalConnection map_signal_;
  std::optional<GdkRectangle> capped_to_;  // the work area the sizes were capped to
  int min_width_ = 0;                      // the minimum size set, logical pixels
  int min_height_ = 0;
  std::optional<Position> hidden_at_;  // where hide() found the window, logical pixels
  Position last_position_;
  Size last_size_;
  bool destroyed_ = false;
};

}  // namespace tallowmere::shell::gtk
