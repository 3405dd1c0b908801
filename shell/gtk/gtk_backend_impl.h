// The GTK backend object: owns the loop queue, the windows, the menu bar
// model, the tray icons and the open dialogs. Everything that touches a
// widget runs on the interface thread; the public Backend calls marshal there.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/menu_builder.h"
#include "shell/gtk/ui_loop.h"

namespace tallowmere::shell::gtk {

class NativeWindow;
class WindowHandle;
class StatusNotifierTray;
class NotificationSender;
class SystemAppearance;

class GtkBackend final : public Backend, public std::enable_shared_from_this<GtkBackend> {
 public:
  explicit GtkBackend(BackendOptions options);
  ~GtkBackend() override;

  // Backend
  int run(EventSink& sink) override;
  bool on_ui_thread() const override;
  void post(std::function<void()> work) override;
  Status request_exit(int code) override;
  Result<WindowPtr> create_window(const WindowOptions& options) override;
  WindowPtr window(std::string_view label) override;
  std::vector<WindowPtr> windows() override;
  Result<std::vector<Rect>> monitors() override;
  bool can_position_windows() const override;
  Status set_menu_bar(const Menu& menu) override;
  Result<TrayPtr> create_tray(const TrayOptions& options) override;
  bool message_dialog(const MessageDialog& dialog) override;
  Status notify(const NativeNotification& notification) override;
  Status withdraw_notification(std::uint64_t handle) override;
  Status start_program(const std::vector<std::string>& argv) override;
  Status reveal_file(const std::string& path) override;
  Status set_launcher_progress(std::optional<double> progress) override;
  ProxyLookup proxy_lookup() const override;
  Result<std::vector<Cookie>> session_cookies() override;
  Status add_session_cookies(const std::vector<Cookie>& cookies) override;

  // For the backend's parts; interface thread only.
  const BackendOptions& options() const { return options_; }
  const std::shared_ptr<UiLoop>& loop() const { return loop_; }
  EventSink* sink() const { return sink_; }
  CheckMarkRegistry& check_marks() { return check_marks_; }
  std::shared_ptr<NativeWindow> native(std::string_view label);
  // The window menu commands of the tray act on: the last focused, else the first.
  std::shared_ptr<NativeWindow> active_native();
  void note_focus(const std::string& label) { last_focused_ = label; }
  // Called when a native window is destroyed.
  void forget_window(const std::string& label);
  // What a menu item does when chosen (custom, check and standard items).
  void activate_menu_item(const MenuBinding& binding, const MenuItem& item);
  void toggle_check_item(const MenuItem& item, bool active);

 private:
  struct WindowEntry {
    std::string label;
    std::shared_ptr<NativeWindow> native;  // touched on the interface thread only
    std::shared_ptr<WindowHandle> handle;
  };

  Result<WindowPtr> create_window_on_ui(const WindowOptions& options);
  Status install_menu_bar_on_ui(const Menu& menu);
  Result<TrayPtr> create_tray_on_ui(const TrayOptions& options);
  bool message_dialog_on_ui(const MessageDialog& dialog);
  void quit_loop(int code);
  void cancel_print_dialogs();
  void show_about(const MenuItem& item, GtkWindow* parent);
  void shutdown_on_ui();

  BackendOptions options_;
  std::shared_ptr<UiLoop> loop_;
  EventSink* sink_ = nullptr;
  std::atomic<int> exit_code_{0};
  bool quit_requested_ = false;

  mutable std::mutex windows_mutex_;
  std::vector<WindowEntry> windows_;
  std::string last_focused_;

  std::optional<Menu> menu_bar_;
  CheckMarkRegistry check_marks_;
  std::vector<std::shared_ptr<StatusNotifierTray>> trays_;
  std::vector<GtkDialog*> open_dialogs_;
  std::shared_ptr<NotificationSender> notifications_;  // made at the first notification
  std::unique_ptr<SystemAppearance> appearance_;
};

}  // namespace tallowmere::shell::gtk
