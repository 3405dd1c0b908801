// Window-state persistence: remembers each window's size, position (where the
// desktop lets a program place its windows), maximized, decorated and
// fullscreen state by label, restores it when the
// window is created, follows moves and resizes in memory and writes the file
// once, when the application exits.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <set>
#include <string>

#include "lib/result.h"
#include "platform/paths.h"
#include "services/window_state/restore_target.h"
#include "services/window_state/window_record.h"
#include "shell/app.h"

namespace tallowmere::window_state {

struct WindowStateSettings {
  std::string filename = ".window-state.json";
  std::uint32_t flags = kStateSize | kStatePosition | kStateMaximized | kStateDecorations | kStateFullscreen;
  // Resolves the folder of the file; an error means there is none (no home folder).
  std::function<Result<std::string>()> folder;
  platform::OsProfile profile = platform::host_profile();
};

// The folder of this platform for the application identifier, resolved from
// the process's environment at each call.
std::function<Result<std::string>()> default_window_state_folder(std::string identifier);

class WindowStateService final : public shell::Service {
 public:
  explicit WindowStateService(WindowStateSettings settings) : settings_(std::move(settings)) {}

  std::string_view name() const override { return "window-state"; }
  // Loads the file into the cache; any failure leaves the cache empty.
  Status init(shell::App& app) override;
  void on_window_event(shell::App& app, const shell::WindowEvent& event) override;
  void on_run_event(shell::App& app, shell::RunEvent event) override;
  std::optional<shell::CommandReply> handle_command(shell::App& app, std::string_view command,
                                                    const std::string& args_json) override;

  // Applies the cached record to the window with this label, or records the
  // window's current state when there is none.
  void restore(shell::App& app, const std::string& label);
  // Refreshes every record from its open window and writes the file.
  Status save(shell::App& app);

  WindowStateMap snapshot() const;
  const WindowStateSettings& settings() const { return settings_; }

 private:
  void on_moved(shell::App& app, const shell::WindowEvent& event);
  void on_resized(shell::App& app, const shell::WindowEvent& event);
  // A close request or a hide, by any path.
  void refresh_before_hiding(shell::App& app, const shell::WindowEvent& event);
  bool restoring();
  // While a restored window has not yet reported the restored state, its
  // moves and resizes are the restore's own: true (the event is not
  // recorded). The event that reports it ends the settling.
  bool restore_settling(shell::Window* window, const std::string& label);

  struct Settling {
    RestoreTarget target;
    int events = 0;
  };
  // A desktop that never reports the exact target (a position it adjusted)
  // ends the settling after this many events.
  static constexpr int kMaxSettlingEvents = 16;

  // The selection this desktop can carry out (see supported_flags).
  std::uint32_t flags(shell::App& app) const;

  WindowStateSettings settings_;
  mutable std::mutex cache_mutex_;
  // Held while a window is restored; the move and resize handlers only test
  // it. A semaphore rather than a mutex: the test may come from the thread
  // that holds it (an event delivered during the restore).
  std::binary_semaphore restoring_{1};
  WindowStateMap cache_;
  std::map<std::string, Settling, std::less<>> settling_;  // guarded by cache_mutex_
  // The windows whose last recorded move came while they were maximized: the
  // window manager moves a window more than once as it maximizes it (frame
  // changes, then the move), and only the first of those moves may shift
  // the position before maximizing into prev_x, prev_y.
  std::set<std::string, std::less<>> moved_maximized_;  // guarded by cache_mutex_
};

// The part of a selection a desktop can carry out. Where windows cannot be
// positioned (a Wayland session: a client can neither know nor set where its
// window is) the position is neither applied nor recorded, so a record keeps
// the position it had; size, maximized and fullscreen still are.
std::uint32_t supported_flags(std::uint32_t flags, bool can_position_windows);

// Reads the window's current state into the record for the selection.
// A failed query ends the refresh with its error.
Status refresh_record(WindowRecord& record, shell::Window& window, std::uint32_t flags);

// The component as the program registers it: this file name and selection,
// the host's folder for the application identifier.
std::unique_ptr<WindowStateService> make_window_state_service(std::string filename, std::uint32_t flags,
                                                              std::string identifier);

}  // namespace tallowmere::window_state
