// The Window handed to the program: a thread-safe front for a NativeWindow.
// Every call runs on the interface thread (inline when already there) and
// fails once the native window is gone.
#pragma once

#include <memory>
#include <string>

#include "shell/gtk/ui_loop.h"
#include "shell/window.h"

namespace tallowmere::shell::gtk {

class NativeWindow;

class WindowHandle final : public Window {
 public:
  WindowHandle(std::string label, std::weak_ptr<NativeWindow> native, std::shared_ptr<UiLoop> loop)
      : label_(std::move(label)), native_(std::move(native)), loop_(std::move(loop)) {}

  const std::string& label() const override { return label_; }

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

 private:
  template <class F>
  auto with_native(F operation);

  std::string label_;
  std::weak_ptr<NativeWindow> native_;  // locked on the interface thread only
  std::shared_ptr<UiLoop> loop_;
};

}  // namespace tallowmere::shell::gtk
