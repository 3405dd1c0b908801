// A backend around the fake one whose windows report their own moves and
// resizes at once, inside the call that caused them, as a desktop may do
// while a window is being restored.
#pragma once

#include <memory>

#include "shell/fake/fake_backend.h"

namespace tallowmere::testing {

// Forwards every call to the inner fake window; only set_inner_size() and set_outer_position() add
// something, an event fired before they return. A listener therefore runs on the caller's stack,
// in the middle of whatever the caller was doing. Maximizing and fullscreen changes are passed on
// without an extra event.
class ReportingWindow final : public shell::Window {
 public:
  // Shares ownership of both objects: the window receives the calls, and the backend is the
  // channel through which the events are fired.
  ReportingWindow(std::shared_ptr<shell::fake::FakeBackend> backend, std::shared_ptr<shell::fake::FakeWindow> inner)
      : backend_(std::move(backend)), inner_(std::move(inner)) {}

  // The reference comes from the inner window, which `inner_` keeps alive for as long as this
  // wrapper exists.
  const std::string& label() const override { return inner_->label(); }
  Status show() override { return inner_->show(); }
  Status hide() override { return inner_->hide(); }
  Status minimize() override { return inner_->minimize(); }
  Status unminimize() override { return inner_->unminimize(); }
  Status set_focus() override { return inner_->set_focus(); }
  Status activate(const std::string& token) override { return inner_->activate(token); }
  Status ask_page_to_close(shell::PageCloseCallback answer) override {
    return inner_->ask_page_to_close(std::move(answer));
  }
  Status eval(const std::string& s) override { return inner_->eval(s); }
  Result<std::string> current_url() override { return inner_->current_url(); }
  Status navigate(const std::string& u) override { return inner_->navigate(u); }
  Status reload() override { return inner_->reload(); }
  Result<shell::Size> inner_size() override { return inner_->inner_size(); }
  Status set_inner_size(shell::Size size) override {
    // The inner window is changed first, so the call has already been applied to it when a
    // listener hears of the event. The status is kept and returned only after the listeners have
    // run.
    auto status = inner_->set_inner_size(size);
    // Carries the size that was asked for, not one read back from the window; the position stays
    // at its default because this is a resize. Asking for 800 by 600 reports 800 by 600.
    shell::WindowEvent resized{shell::WindowEventKind::Resized, label(), {}, size};
    // Fired directly and not through post(). A caller that holds a non-recursive lock which its
    // own listener also takes would deadlock here.
    backend_->fire_window_event(resized);
    return status;
  }
  Result<shell::Position> outer_position() override { return inner_->outer_position(); }
  Status set_outer_position(shell::Position position) override {
    auto status = inner_->set_outer_position(position);
    // The mirror image of the resize event: the position is filled in and the size left at its
    // default.
    shell::WindowEvent moved{shell::WindowEventKind::Moved, label(), position, {}};
    backend_->fire_window_event(moved);
    return status;
  }
  Result<bool> is_maximized() override { return inner_->is_maximized(); }
  Status maximize() override { return inner_->maximize(); }
  Result<bool> is_minimized() override { return inner_->is_minimized(); }
  Result<bool> is_fullscreen() override { return inner_->is_fullscreen(); }
  Status set_fullscreen(bool f) override { return inner_->set_fullscreen(f); }
  Result<bool> is_decorated() override { return inner_->is_decorated(); }
  Status set_decorations(bool d) override { return inner_->set_decorations(d); }
  Result<bool> is_visible() override { return inner_->is_visible(); }
  Result<bool> is_resizable() override { return inner_->is_resizable(); }
  Result<double> scale_factor() override { return inner_->scale_factor(); }

 private:
  std::shared_ptr<shell::fake::FakeBackend> backend_;
  std::shared_ptr<shell::fake::FakeWindow> inner_;
};

// Passes everything to one shared fake backend and changes only how a window is looked up. Code
// under test has to fetch its window through window() to get the immediate events, since
// create_window() and windows() hand on what the inner backend returns.
class ReportingBackend final : public shell::Backend {
 public:
  explicit ReportingBackend(std::shared_ptr<shell::fake::FakeBackend> inner) : inner_(std::move(inner)) {}

  int run(shell::EventSink& sink) override { return inner_->run(sink); }
  bool on_ui_thread() const override { return inner_->on_ui_thread(); }
  void post(std::function<void()> work) override { inner_->post(std::move(work)); }
  Status request_exit(int code) override { return inner_->request_exit(code); }
  Result<shell::WindowPtr> create_window(const shell::WindowOptions& options) override {
    return inner_->create_window(options);
  }
  // Builds a new wrapper on each call, so two lookups of one label give different pointers around
  // the same inner window. Compare labels, not pointers. An unknown label, for which the fake
  // returns null, gives null and not a wrapper around nothing.
  shell::WindowPtr window(std::string_view label) override {
    auto inner = inner_->fake_window(label);
    return inner ? std::make_shared<ReportingWindow>(inner_, inner) : nullptr;
  }
  std::vector<shell::WindowPtr> windows() override { return inner_->windows(); }
  Result<std::vector<shell::Rect>> monitors() override { return inner_->monitors(); }
  bool can_position_windows() const override { return inner_->can_position_windows(); }
  Status set_menu_bar(const shell::Menu& menu) override { return inner_->set_menu_bar(menu); }
  Result<shell::TrayPtr> create_tray(const shell::TrayOptions& options) override {
    return inner_->create_tray(options);
  }
  bool message_dialog(const shell::MessageDialog& dialog) override { return inner_->message_dialog(dialog); }
  Status notify(const shell::NativeNotification& notification) override { return inner_->notify(notification); }
  Status withdraw_notification(std::uint64_t handle) override { return inner_->withdraw_notification(handle); }
  Status start_program(const std::vector<std::string>& argv) override { return inner_->start_program(argv); }
  Status reveal_file(const std::string& path) override { return inner_->reveal_file(path); }
  Status set_launcher_progress(std::optional<double> progress) override {
    return inner_->set_launcher_progress(progress);
  }

 private:
  std::shared_ptr<shell::fake::FakeBackend> inner_;
};

}  // namespace tallowmere::testing
