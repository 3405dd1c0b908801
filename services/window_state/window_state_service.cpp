#include "services/window_state/window_state_service.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "lib/diag.h"
#include "platform/user_files.h"
#include "services/window_state/restore_target.h"

namespace tallowmere::window_state {

namespace {

// Whole file through an 8 KiB buffer; nothing on any failure.
Result<std::string> read_file(const std::string& path) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return fail(platform::os_error_text(errno), errno);
  std::string text;
  std::array<char, 8192> buffer;
  for (;;) {
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    text.append(buffer.data(), n);
    if (n < buffer.size()) break;
  }
  if (std::ferror(file.get())) return fail("the file could not be read");
  return text;
}

bool has(std::uint32_t flags, StateFlag flag) { return (flags & flag) != 0; }

// Left and top inclusive, right and bottom exclusive.
bool contains(const shell::Rect& display, std::int64_t x, std::int64_t y) {
  const std::int64_t left = display.origin.x, top = display.origin.y;
  return x >= left && x < left + display.size.width && y >= top && y < top + display.size.height;
}

bool any_corner_on(const shell::Rect& display, const WindowRecord& r) {
  const std::int64_t left = r.x, top = r.y;
  const std::int64_t right = left + r.width, bottom = top + r.height;
  return contains(display, left, top) || contains(display, right, top) || contains(display, left, bottom) ||
         contains(display, right, bottom);
}

// `moved` tells whether the position was applied.
Status apply_record(shell::App& app, shell::Window& window, const WindowRecord& r, std::uint32_t flags, bool& moved) {
  if (has(flags, kStateDecorations)) {
    if (auto s = window.set_decorations(r.decorated); !s) return s;
  }
  if (has(flags, kStatePosition)) {
    auto displays = app.backend().monitors();
    if (displays) {
      for (const auto& display : *displays) {
        if (!any_corner_on(display, r)) continue;
        shell::Position to = r.maximized ? shell::Position{r.prev_x, r.prev_y} : shell::Position{r.x, r.y};
        if (auto s = window.set_outer_position(to); !s) return s;
        moved = true;
        break;
      }
    }
  }
  if (has(flags, kStateSize)) {
    if (auto s = window.set_inner_size({r.width, r.height}); !s) return s;
  }
  if (has(flags, kStateMaximized) && r.maximized) {
    if (auto s = window.maximize(); !s) return s;
  }
  if (has(flags, kStateFullscreen)) {
    if (auto s = window.set_fullscreen(r.fullscreen); !s) return s;
  }
  if (has(flags, kStateVisible) && r.visible) {
    if (auto s = window.show(); !s) return s;
    if (auto s = window.set_focus(); !s) return s;
  }
  return {};
}

// The window's current state as a fresh record.
Result<WindowRecord> read_current(shell::Window& window, std::uint32_t flags) {
  WindowRecord r;
  if (has(flags, kStateSize)) {
    auto size = window.inner_size();
    if (!size) return fail(size.error());
    r.width = size->width;
    r.height = size->height;
  }
  if (has(flags, kStatePosition)) {
    auto position = window.outer_position();
    if (!position) return fail(position.error());
    r.x = position->x;
    r.y = position->y;
  }
  struct Query {
    StateFlag flag;
    Result<bool> (shell::Window::*get)();
    bool WindowRecord::*field;
  };
  const std::array<Query, 4> queries = {
      Query{kStateMaximized, &shell::Window::is_maximized, &WindowRecord::maximized},
      Query{kStateVisible, &shell::Window::is_visible, &WindowRecord::visible},
      Query{kStateDecorations, &shell::Window::is_decorated, &WindowRecord::decorated},
      Query{kStateFullscreen, &shell::Window::is_fullscreen, &WindowRecord::fullscreen}};
  for (const auto& q : queries) {
    if (!has(flags, q.flag)) continue;
    auto value = (window.*q.get)();
    if (!value) return fail(value.error());
    r.*q.field = *value;
  }
  return r;
}

// What the window reports now, as far as the target needs it; failed queries
// count as false or zero. The position is asked only when the restore set one:
// a desktop that cannot place windows cannot report where they are either.
ReportedState reported_state(shell::Window& window, const RestoreTarget& target) {
  ReportedState now;
  now.maximized = window.is_maximized().value_or(false);
  now.fullscreen = window.is_fullscreen().value_or(false);
  if (target.position) now.position = window.outer_position().value_or(shell::Position{});
  now.size = window.inner_size().value_or(shell::Size{});
  return now;
}

// Releases the restoring lock when the restore ends, however it ends.
struct RestoringHold {
  std::binary_semaphore& lock;
  explicit RestoringHold(std::binary_semaphore& l) : lock(l) { lock.acquire(); }
  ~RestoringHold() { lock.release(); }
};

}  // namespace

std::function<Result<std::string>()> default_window_state_folder(std::string identifier) {
  return [identifier = std::move(identifier)]() {
    return platform::app_data_folder(platform::host_profile(), platform::UserEnvironment::process(), identifier);
  };
}

std::unique_ptr<WindowStateService> make_window_state_service(std::string filename, std::uint32_t flags,
                                                              std::string identifier) {
  WindowStateSettings settings;
  settings.filename = std::move(filename);
  settings.flags = flags;
  settings.folder = default_window_state_folder(std::move(identifier));
  return std::make_unique<WindowStateService>(std::move(settings));
}

Status refresh_record(WindowRecord& r, shell::Window& window, std::uint32_t flags) {
  bool maximized = false, minimized = false;
  if (has(flags, kStateSize) || has(flags, kStatePosition) || has(flags, kStateMaximized)) {
    auto m = window.is_maximized();
    if (!m) return fail(m.error());
    maximized = *m;
  }
  if (has(flags, kStateSize) || has(flags, kStatePosition)) {
    auto m = window.is_minimized();
    if (!m) return fail(m.error());
    minimized = *m;
  }
  if (has(flags, kStateMaximized)) r.maximized = maximized;
  if (has(flags, kStateFullscreen)) {
    auto v = window.is_fullscreen();
    if (!v) return fail(v.error());
    r.fullscreen = *v;
  }
  if (has(flags, kStateDecorations)) {
    auto v = window.is_decorated();
    if (!v) return fail(v.error());
    r.decorated = *v;
  }
  if (has(flags, kStateVisible)) {
    auto v = window.is_visible();
    if (!v) return fail(v.error());
    r.visible = *v;
  }
  const bool normal = !maximized && !minimized;
  if (has(flags, kStateSize) && normal) {
    auto size = window.inner_size();
    if (!size) return fail(size.error());
    if (size->width > 0 && size->height > 0) {
      r.width = size->width;
      r.height = size->height;
    }
  }
  if (has(flags, kStatePosition) && normal) {
    auto position = window.outer_position();
    if (!position) return fail(position.error());
    r.x = position->x;
    r.y = position->y;
  }
  return {};
}

Status WindowStateService::init(shell::App&) {
  std::lock_guard lock(cache_mutex_);
  cache_.clear();
  if (!settings_.folder) return {};
  auto folder = settings_.folder();
  if (!folder) return {};
  auto text = read_file(*folder + "/" + settings_.filename);
  if (!text) return {};
  auto records = parse_window_state(*text);
  if (!records) {
    diag("window state: ignoring {}: {}", settings_.filename, records.error().message);
    return {};
  }
  cache_ = std::move(*records);
  return {};
}

void WindowStateService::restore(shell::App& app, const std::string& label) {
  {
    RestoringHold hold(restoring_);
    std::lock_guard lock(cache_mutex_);
    auto window = app.window(label);
    if (window) {
      auto found = cache_.find(label);
      if (found != cache_.end() && found->second != WindowRecord{}) {
        bool moved = false;
        if (apply_record(app, *window, found->second, flags(app), moved)) {
          // A record on no display (a monitor unplugged) leaves the window
          // where the shell placed it: that place is the record's now, also
          // as the position before maximizing, so that no later un-maximize
          // goes back to the stale one off every screen.
          if (has(flags(app), kStatePosition) && !moved) {
            if (auto placed = window->outer_position(); placed) {
              found->second.x = found->second.prev_x = placed->x;
              found->second.y = found->second.prev_y = placed->y;
            }
          }
          // A window restored maximized already holds the position before
          // maximizing: moves while it stays maximized keep it.
          if (has(flags(app), kStateMaximized) && found->second.maximized) moved_maximized_.insert(label);
          // A desktop that carries the requests out later reports them as
          // moves and resizes after the restore has returned.
          RestoreTarget target = restore_target(found->second, flags(app), moved);
          if (!restore_reached(target, reported_state(*window, target))) settling_[label] = Settling{target, 0};
        }
      } else if (auto fresh = read_current(*window, flags(app)); fresh) {
        cache_[label] = *fresh;
        if (has(settings_.flags, kStateVisible)) {
          if (window->show()) ignore(window->set_focus());
        }
      }
    }
  }
  std::lock_guard lock(cache_mutex_);
  if (cache_.find(label) == cache_.end()) cache_[label] = WindowRecord{};
}

std::uint32_t supported_flags(std::uint32_t flags, bool can_position_windows) {
  return can_position_windows ? flags : flags & ~static_cast<std::uint32_t>(kStatePosition);
}

std::uint32_t WindowStateService::flags(shell::App& app) const {
  return supported_flags(settings_.flags, app.backend().can_position_windows());
}

bool WindowStateService::restoring() {
  if (!restoring_.try_acquire()) return true;
  restoring_.release();
  return false;
}

bool WindowStateService::restore_settling(shell::Window* window, const std::string& label) {
  std::lock_guard lock(cache_mutex_);
  auto found = settling_.find(label);
  if (found == settling_.end()) return false;
  bool reached = window == nullptr || ++found->second.events >= kMaxSettlingEvents;
  if (!reached) reached = restore_reached(found->second.target, reported_state(*window, found->second.target));
  // The event that shows the restored state is the restore's own too.
  if (reached) settling_.erase(found);
  return true;
}

void WindowStateService::on_moved(shell::App& app, const shell::WindowEvent& event) {
  if (!has(flags(app), kStatePosition) || restoring()) return;
  auto window = app.window(event.label);
  if (restore_settling(window.get(), event.label)) return;
  // A hidden window keeps the record of its close request: the toolkit
  // reports a position of its own for it as it unmaps.
  if (window && !window->is_visible().value_or(true)) return;
  if (window && window->is_minimized().value_or(false)) return;
  const bool maximized = window && window->is_maximized().value_or(false);
  std::lock_guard lock(cache_mutex_);
  auto found = cache_.find(event.label);
  if (found == cache_.end()) return;
  WindowRecord& r = found->second;
  const bool already_maximized = moved_maximized_.count(event.label) > 0;
  if (!(maximized && already_maximized)) {
    r.prev_x = r.x;
    r.prev_y = r.y;
  }
  if (maximized) {
    moved_maximized_.insert(event.label);
  } else {
    moved_maximized_.erase(event.label);
  }
  r.x = event.position.x;
  r.y = event.position.y;
}

void WindowStateService::on_resized(shell::App& app, const shell::WindowEvent& event) {
  if (!has(settings_.flags, kStateSize) || restoring()) return;
  auto window = app.window(event.label);
  if (restore_settling(window.get(), event.label)) return;
  if (window) {
    if (!window->is_visible().value_or(true)) return;
    if (window->is_minimized().value_or(false)) return;
    bool maximized = window->is_maximized().value_or(false);
    if (settings_.profile == platform::OsProfile::MacOS) {
      // A window without decorations or resizing is never maximized there.
      maximized = maximized && window->is_decorated().value_or(false) && window->is_resizable().value_or(false);
    }
    if (maximized) return;
  }
  std::lock_guard lock(cache_mutex_);
  auto found = cache_.find(event.label);
  if (found == cache_.end()) return;
  found->second.width = event.size.width;
  found->second.height = event.size.height;
}

void WindowStateService::refresh_before_hiding(shell::App& app, const shell::WindowEvent& event) {
  auto window = app.window(event.label);
  if (!window) return;
  std::lock_guard lock(cache_mutex_);
  settling_.erase(event.label);
  ignore(refresh_record(cache_[event.label], *window, flags(app)));
}

void WindowStateService::on_window_event(shell::App& app, const shell::WindowEvent& event) {
  switch (event.kind) {
    case shell::WindowEventKind::Created:
      restore(app, event.label);
      break;
    case shell::WindowEventKind::Moved:
      on_moved(app, event);
      break;
    case shell::WindowEventKind::Resized:
      on_resized(app, event);
      break;
    case shell::WindowEventKind::CloseRequested:
    case shell::WindowEventKind::Hiding:
      // The exit save skips hidden windows: the record is refreshed while
      // the window still shows where and how the user left it.
      refresh_before_hiding(app, event);
      break;
  }
}

void WindowStateService::on_run_event(shell::App& app, shell::RunEvent event) {
  if (event != shell::RunEvent::Exit) return;
  if (auto saved = save(app); !saved) diag("window state: not saved: {}", saved.error().message);
}

Status WindowStateService::save(shell::App& app) {
  if (!settings_.folder) return fail("no folder for the window state");
  auto folder = settings_.folder();
  if (!folder) return fail(folder.error());
  std::lock_guard lock(cache_mutex_);
  for (auto& [label, record] : cache_) {
    auto window = app.window(label);
    if (!window) continue;
    // A hidden window keeps the record refreshed as it was hidden:
    // what the desktop reports for it now (a toolkit's re-centred position,
    // no maximized state) is not where the user left it.
    if (!window->is_visible().value_or(true)) continue;
    if (auto refreshed = refresh_record(record, *window, flags(app)); !refreshed) return refreshed;
  }
  if (auto made = platform::make_folder(*folder, /*parents=*/true); !made) return made;
  return platform::write_whole_file(*folder + "/" + settings_.filename, format_window_state(cache_));
}

WindowStateMap WindowStateService::snapshot() const {
  std::lock_guard lock(cache_mutex_);
  return cache_;
}

std::optional<shell::CommandReply> WindowStateService::handle_command(shell::App& app, std::string_view command,
                                                                      const std::string& args_json) {
  // The component's page commands; the command grant table admits none of
  // them, so pages never reach this in the shipped program.
  if (command == "filename") return shell::CommandReply{true, nlohmann::json(settings_.filename).dump()};
  if (command == "save_window_state") {
    auto saved = save(app);
    if (!saved) return shell::CommandReply{false, saved.error().message};
    return shell::CommandReply{true, "null"};
  }
  if (command == "restore_state") {
    auto args = nlohmann::json::parse(args_json, nullptr, false);
    if (args.is_discarded() || !args.is_object() || !args.contains("label") || !args["label"].is_string()) {
      return shell::CommandReply{false, "invalid args `label` for command `restore_state`"};
    }
    restore(app, args["label"].get<std::string>());
    return shell::CommandReply{true, "null"};
  }
  return std::nullopt;
}

}  // namespace tallowmere::window_state
