// A backend for unit tests: it records every call, keeps window state in
// memory, lets a test fire the events a desktop would deliver, and can be
// told to make any window operation fail.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/backend.h"

namespace tallowmere::shell::fake {

class FakeBackend;

class FakeWindow final : public Window {
 public:
  FakeWindow(FakeBackend& backend, WindowOptions options);

  const std::string& label() const override { return options_.label; }

  Status show() override;
  Status hide() override;
  Status minimize() override;
  Status unminimize() override;
  Status set_focus() override;
  Status activate(const std::string& activation_token) override;
  Status ask_page_to_close(PageCloseCallback answer) override;
  Status eval(const std::string& script) override;
  Result<std::string> current_url() override;
  Status navigate(const std::string& url) override;
  Status reload() override;
  Result<Size> inner_size() override;
  Status set_inner_size(Size size) override;
  Result<Position> outer_position() override;
  Status set_outer_position(Position position) override;
  Result<bool> is_maximized() override;
  Status maximize() override;
  Result<bool> is_minimized() override;
  Result<bool> is_fullscreen() override;
  Status set_fullscreen(bool fullscreen) override;
  Result<bool> is_decorated() override;
  Status set_decorations(bool decorations) override;
  Result<bool> is_visible() override;
  Result<bool> is_resizable() override;
  Result<double> scale_factor() override;

  // --- test side ---
  const WindowOptions& options() const { return options_; }
  // Every operation by name in call order ("show", "navigate https://…", "eval history.back()").
  std::vector<std::string> calls() const;
  void clear_calls();
  // Makes the named operation ("show", "navigate", "current_url", …) fail from now on.
  void fail_operation(const std::string& name);
  // Direct state for tests (no call recorded).
  struct State {
    Size size;
    Position position;
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    bool decorated = true;
    bool visible = true;
    bool resizable = true;
    double scale = 1.0;
    std::string url;
    std::vector<std::string> evaluated;
    int reloads = 0;
  };
  State state() const;
  void set_state(const State& state);
  // Like a desktop that carries out size, position, maximize and fullscreen
  // requests later: the calls are recorded, the state stays until set_state.
  void defer_geometry(bool deferred) {
    std::lock_guard lock(mutex_);
    geometry_deferred_ = deferred;
  }
  // A page that answers a close request later (answer_page_close) instead
  // of letting itself be closed at once, the default.
  void hold_page_close(bool held);
  // Answers the waiting close request as the page would; false when none
  // waits. The user's choice for AsksToStay shows in calls() as "page_left"
  // or "page_stayed".
  bool answer_page_close(PageCloseAnswer answer);
  // Runs the web view hooks as the engine would. A bare address is a
  // request without the user's gesture and without a known requester.
  bool fire_navigation(const NavigationRequest& request);
  bool fire_navigation(const std::string& url) { return fire_navigation(NavigationRequest{url, false, {}, false}); }
  void fire_new_window(const NavigationRequest& request);
  void fire_new_window(const std::string& url) { fire_new_window(NavigationRequest{url, false, {}, false}); }
  void fire_page_load(LoadPhase phase, const std::string& url);
  // The hook's answer when it answers at once; nothing otherwise.
  std::optional<DownloadTarget> fire_download(const DownloadRequest& request);
  void fire_download(const DownloadRequest& request, DownloadAnswer answer);
  void fire_download_update(const DownloadUpdate& update);
  void fire_web_process_ended();

 private:
  Status record(const std::string& name, const std::string& detail = {});

  FakeBackend& backend_;
  WindowOptions options_;
  mutable std::mutex mutex_;
  State state_;
  std::vector<std::string> calls_;
  std::set<std::string> failing_;
  bool geometry_deferred_ = false;
  bool page_close_held_ = false;
  PageCloseCallback page_close_answer_;
};

class FakeTray final : public Tray {
 public:
  explicit FakeTray(TrayOptions options) : options_(std::move(options)) {}
  const std::string& id() const override { return options_.id; }
  const TrayOptions& options() const { return options_; }
  void click(const TrayClick& click) {
    if (options_.on_click) options_.on_click(click);
  }

 private:
  TrayOptions options_;
};

class FakeBackend final : public Backend {
 public:
  FakeBackend();

  int run(EventSink& sink) override;
  bool on_ui_thread() const override;
  void post(std::function<void()> work) override;
  Status request_exit(int code) override;
  Result<WindowPtr> create_window(const WindowOptions& options) override;
  WindowPtr window(std::string_view label) override;
  std::vector<WindowPtr> windows() override;
  Result<std::vector<Rect>> monitors() override;
  bool can_position_windows() const override { return can_position_windows_; }
  Status set_menu_bar(const Menu& menu) override;
  Result<TrayPtr> create_tray(const TrayOptions& options) override;
  bool message_dialog(const MessageDialog& dialog) override;
  Status notify(const NativeNotification& notification) override;
  Status withdraw_notification(std::uint64_t handle) override;
  Status start_program(const std::vector<std::string>& argv) override;
  Status reveal_file(const std::string& path) override;
  Status set_launcher_progress(std::optional<double> progress) override;
  Result<std::vector<Cookie>> session_cookies() override;
  Status add_session_cookies(const std::vector<Cookie>& cookies) override;

  // --- test side ---
  // With no loop running, run() may be replaced by these: attach the sink and
  // run posted work on the calling (interface) thread.
  void attach(EventSink& sink);
  void drain();  // runs all posted work now
  std::shared_ptr<FakeWindow> fake_window(std::string_view label);
  void remove_window(std::string_view label);
  void set_monitors(std::vector<Rect> monitors) { monitors_ = std::move(monitors); }
  // As a Wayland session: window positions can be neither read nor set.
  void set_can_position_windows(bool can) { can_position_windows_ = can; }
  void fail_create_window(std::string message) { create_window_error_ = std::move(message); }
  void fail_menu_bar(std::string message) { menu_bar_error_ = std::move(message); }
  void fail_tray(std::string message) { tray_error_ = std::move(message); }
  void set_exit_deliverable(bool deliverable) { exit_deliverable_ = deliverable; }
  // Windows created from now on defer their geometry (FakeWindow::defer_geometry).
  void defer_window_geometry(bool deferred) { defer_geometry_ = deferred; }
  // Answers dialogs; default: every dialog declined (false).
  void answer_dialogs(std::function<bool(const MessageDialog&)> responder);

  std::vector<std::string> events() const;  // backend-level calls in order ("create_window main", "set_menu_bar", …)
  std::vector<MessageDialog> dialogs() const;
  std::vector<NativeNotification> notifications() const;
  std::vector<std::uint64_t> withdrawn_notifications() const;  // handles, in order
  std::vector<std::vector<std::string>> started_programs() const;
  // The launcher progress as last set (nothing: hidden or never shown) and
  // every value set, in order.
  std::optional<double> launcher_progress() const;
  std::vector<std::optional<double>> launcher_progress_history() const;
  // The store's session cookies: those given to set_session_cookies and
  // those added since (add_session_cookies appends).
  void set_session_cookies(std::vector<Cookie> cookies);
  std::vector<Cookie> cookie_store() const;
  const Menu& menu_bar() const { return menu_bar_; }
  std::shared_ptr<FakeTray> tray() const { return tray_; }
  std::optional<int> exit_code() const;

  // Fire desktop events into the attached sink, on the calling thread.
  void fire_window_event(WindowEvent& event);
  void fire_menu_event(const std::string& id);
  void fire_quit_request();
  void fire_reopen();
  void fire_ready();
  // Sends a page command as the page of this window; returns the reply.
  CommandReply fire_command(const CommandRequest& request);

  void record_event(const std::string& event);

 private:
  std::thread::id ui_thread_;
  EventSink* sink_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  bool loop_ended_ = false;
  std::optional<int> exit_code_;
  bool exit_deliverable_ = true;
  bool defer_geometry_ = false;
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
  std::vector<Rect> monitors_;
  bool can_position_windows_ = true;
  std::optional<std::string> create_window_error_;
  std::optional<std::string> menu_bar_error_;
  std::optional<std::string> tray_error_;
  Menu menu_bar_;
  std::shared_ptr<FakeTray> tray_;
  std::function<bool(const MessageDialog&)> responder_;
  std::vector<std::string> events_;
  std::vector<MessageDialog> dialogs_;
  std::vector<NativeNotification> notifications_;
  std::vector<std::uint64_t> withdrawn_;
  std::vector<std::vector<std::string>> started_programs_;
  std::vector<std::optional<double>> launcher_progress_;
  std::vector<Cookie> cookies_;
};

}  // namespace tallowmere::shell::fake
