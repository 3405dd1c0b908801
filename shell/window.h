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
#include "shell/context_menu.h"
#include "shell/permission.h"
#include "shell/types.h"
#include "shell/window_keys.h"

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
  std::function<bool(const NavigationRequest& request)> on_navigation;
  // Asked for every request to open a new window (link targets, window.open);
  // the shell never opens one.
  std::function<void(const NavigationRequest& request)> on_new_window;
  // Main-document loads: Started when the new document starts to arrive
  // (committed), Finished when it has loaded.
  std::function<void(Window& reporter, LoadPhase phase, const std::string& url)> on_page_load;
  // Asked when the web view is about to save a download (an attachment, a
  // response it cannot show, <a download>): the hook answers, at once or
  // later, where to save it, or nothing to cancel it. Empty hook: every
  // download is cancelled.
  std::function<void(const DownloadRequest&, DownloadAnswer answer)> on_download;
  // Progress and end of every download that was given a target.
  std::function<void(const DownloadUpdate&)> on_download_update;
  // Asked when files dragged in from another program are dropped, and again
  // when they have been read: whether the top document at this address (its
  // own location) may receive them. Empty hook: no document does.
  std::function<bool(const std::string& document_url)> accepts_dropped_files;
  // The web content process ended abnormally (crashed or was killed); the
  // view is blank until it loads something.
  std::function<void(Window& reporter)> on_web_process_ended;
  // The items of the context menu the user asked for, in order. Empty hook:
  // no context menu.
  std::function<std::vector<ContextEntry>(const ContextMenuRequest&)> on_context_menu;
  // An item of the program's own was chosen (Back, Forward, Reload, the two
  // "in Browser" items, Reset Site Permissions); the engine's own items and
  // the clipboard and save items are carried out by the backend.
  std::function<void(Window& reporter, ContextItem item, const ContextMenuRequest& request)> on_context_action;
  // "Save Image As…": the folder the save dialog opens in and the name it
  // proposes, or nothing to save nothing.
  std::function<std::optional<DownloadTarget>(const ContextMenuRequest& request)> on_save_as;
  // A page asks for a capability (permission.h): allow, deny, or ask the
  // user. Empty hook: every request is denied.
  std::function<PermissionVerdict(const PermissionRequest&)> on_permission_request;
  // The user answered the prompt of an Ask verdict.
  std::function<void(const PermissionRequest&, bool allowed, bool remember)> on_permission_answer;
  // The Permissions API asks the state of a capability for an origin:
  // granted (true), denied (false) or nothing for "prompt".
  std::function<std::optional<bool>(const PermissionQuery&)> on_permission_query;
  // The window's Back, Forward and Reload shortcuts and mouse buttons
  // (shortcut is one of the three). Empty hook: the engine's own history and
  // reload.
  std::function<void(Window& reporter, WindowShortcut shortcut)> on_navigation_shortcut;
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
  // launch of the program or a click on its notification (XDG activation on
  // Wayland; on X11 a startup id, whose time the focus request carries), so
  // that the desktop lets it take the focus; with an empty token, the same as
  // set_focus().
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
