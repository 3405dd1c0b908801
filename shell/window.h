// A window of the shell with its one web view. Every operation may be asked
// from any thread; the backend carries it out on the interface thread (inline
// when already there) and reports failures as errors. A Window handle outlives
// the native window safely: once the window is gone every call fails.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"
#include "lib/window_spec.h"
#include "shell/types.h"

namespace tallowmere::shell {

class Window;

// Called once on the interface thread with the page's answer. With
// AsksToStay, `decide` tells the page what the user chose (true: leave, false:
// stay); call it once, from any thread. With Closes it is empty.
using PageCloseCallback = std::function<void(PageCloseAnswer answer, std::function<void(bool leave)> decide)>;

// The three navigation hooks of a web view. Each runs on the interface thread.
struct WebViewHooks {
  // Asked before every navigation of the main frame and of embedded frames
  // (the first load included); true allows it, false cancels it.
  std::function<bool(const std::string& url)> on_navigation;
  // Asked for every request to open a new window (link targets, window.open);
  // the shell never opens one.
  std::function<void(const std::string& url)> on_new_window;
  // Main-document loads: Started when the new document starts to arrive
  // (committed), Finished when it has loaded.
  std::function<void(Window& reporter, LoadPhase phase, const std::string& url)> on_page_load;
  // Asked when the web view is about to save a download (an attachment, a
  // response it cannot show, <a download>): where to save it, or nothing to
  // cancel it. Empty hook: every download is cancelled.
  std::function<std::optional<DownloadTarget>(const DownloadRequest&)> on_download;
  // Progress and end of every download that was given a target.
  std::function<void(const DownloadUpdate&)> on_download_update;
  // The web content process ended abnormally (crashed or was killed); the
  // view is blank until it loads something.
  std::function<void(Window& reporter)> on_web_process_ended;
};

// What a window is created from: what it is to be (sizes in logical pixels),
// the address its web view loads first, and what the shell adds.
struct WindowOptions : WindowSpec {
  std::string url;
  Icon icon;  // window icon; empty for the desktop default
  // Scripts run in the top frame at the start of every page load, before the
  // page's own scripts, in this order.
  std::vector<std::string> top_frame_scripts;
  WebViewHooks hooks;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
  // Brings the window forward with the activation token the desktop gave a
  // launch of the program (XDG activation on Wayland), so that the desktop
  // lets it take the focus; with an empty token, the same as set_focus().
  virtual Status activate(const std::string& activation_token) = 0;

  // Web view
  // Asks the page whether it may be closed, the engine's way: its
  // beforeunload handlers run, and the answer comes to `answer` (never, when
  // the page does not answer: a hung web process). The window stays open
  // either way. A new request replaces one still waiting.
  virtual Status ask_page_to_close(PageCloseCallback answer) = 0;
  virtual Status eval(const std::string& script) = 0;  // no result
  virtual Result<std::string> current_url() = 0;       // waits for the answer
  virtual Status navigate(const std::string& url) = 0;
  virtual Status reload() = 0;

  // Window state, in physical pixels
  virtual Result<Size> inner_size() = 0;
  virtual Status set_inner_size(Size size) = 0;
  virtual Result<Position> outer_position() = 0;
  virtual Status set_outer_position(Position position) = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Status maximize() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<bool> is_fullscreen() = 0;
  virtual Status set_fullscreen(bool fullscreen) = 0;
  virtual Result<bool> is_decorated() = 0;
  virtual Status set_decorations(bool decorations) = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_resizable() = 0;
  virtual Result<double> scale_factor() = 0;
};

using WindowPtr = std::shared_ptr<Window>;

}  // namespace tallowmere::shell
