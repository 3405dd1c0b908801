// The desktop backend: what a windowing toolkit must provide to run the
// program. The GTK/WebKitGTK backend implements it for real, the fake backend
// records calls for unit tests. Portable code talks to it through App.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "shell/menu.h"
#include "shell/proxy_lookup.h"
#include "shell/types.h"
#include "shell/window.h"

namespace tallowmere::shell {

// Where the backend delivers what happens. Every call comes on the interface thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void on_ready() = 0;
  virtual void on_reopen() = 0;
  virtual void on_window_event(WindowEvent& event) = 0;
  virtual void on_menu_event(const std::string& id) = 0;
  // The user asked the application to quit (the menu bar's standard Quit
  // item or its shortcut). The system's quit request (a signal) is not one:
  // it ends the loop at once.
  virtual void on_quit_requested() = 0;
  // A page command; reply exactly once, from any thread.
  virtual void on_command(const CommandRequest& request, CommandResponder reply) = 0;
};

struct TrayOptions {
  std::string id;
  Icon icon;
  std::string tooltip;
  Menu menu;
  bool menu_on_left_click = false;
  std::function<void(const TrayClick&)> on_click;  // interface thread
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual const std::string& id() const = 0;
};

using TrayPtr = std::shared_ptr<Tray>;

class Backend {
 public:
  virtual ~Backend() = default;

  // Runs the event loop on the calling (interface) thread until exit is
  // requested; reports Ready once when the loop is ready. Returns the exit code.
  virtual int run(EventSink& sink) = 0;
  virtual bool on_ui_thread() const = 0;
  // Queues work for the interface thread. Work posted after the loop ended is dropped.
  virtual void post(std::function<void()> work) = 0;
  // Ends the loop with this code. Fails if the loop is not running.
  virtual Status request_exit(int code) = 0;

  virtual Result<WindowPtr> create_window(const WindowOptions& options) = 0;
  virtual WindowPtr window(std::string_view label) = 0;  // nullptr when absent
  virtual std::vector<WindowPtr> windows() = 0;
  virtual Result<std::vector<Rect>> monitors() = 0;  // physical pixels
  // False when the desktop keeps window positions to itself (a Wayland
  // session): a window's outer position can then be neither read nor set.
  virtual bool can_position_windows() const = 0;

  virtual Status set_menu_bar(const Menu& menu) = 0;
  virtual Result<TrayPtr> create_tray(const TrayOptions& options) = 0;

  // Application-modal; blocks the caller until answered. True for OK or the
  // accepting button. Callable from any thread.
  virtual bool message_dialog(const MessageDialog& dialog) = 0;

  // Hands a notification to the desktop's notification service, asynchronously.
  virtual Status notify(const NativeNotification& notification) = 0;
  // Withdraws the notification handed over with this handle: not sent when
  // still waiting, closed on the desktop when shown (or as soon as its
  // service answers). Nothing for an unknown handle. Asynchronous.
  virtual Status withdraw_notification(std::uint64_t handle) = 0;

  // Starts a program from an argument vector (program first, found on PATH;
  // never through a shell) with standard input, output and error on the null
  // device, and returns without waiting for it; the backend reaps it when it
  // exits. Fails when the program cannot be started. Any thread.
  virtual Status start_program(const std::vector<std::string>& argv) = 0;

  // Shows the file in the desktop's file manager (selected when it can), else
  // opens its folder with the system's opener. Asynchronous.
  virtual Status reveal_file(const std::string& path) = 0;

  // The application's progress on its launcher entry where the desktop shows
  // one: a fraction from 0 to 1, or nothing to hide it.
  virtual Status set_launcher_progress(std::optional<double> progress) = 0;

  // The system proxy resolver; callable from any thread, its lookups belong
  // off the interface thread. An empty function when the backend has none.
  virtual ProxyLookup proxy_lookup() const { return {}; }

  // The session cookies (those without an expiry, which the engine keeps in
  // memory only) of the web views' store. Waits for the engine's answer, at
  // most a few seconds; any thread.
  virtual Result<std::vector<Cookie>> session_cookies() { return fail("no cookie store"); }
  // Adds cookies to the web views' store as session cookies, without
  // waiting; a page load the backend starts after this call waits until they
  // are in the store (at most two seconds). Interface thread.
  virtual Status add_session_cookies(const std::vector<Cookie>& cookies) { return fail("no cookie store"); }
};

}  // namespace tallowmere::shell
