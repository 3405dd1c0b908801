// What a window reports once a restore has taken effect. A desktop delivers
// the moves and resizes a restore asks for as events after the restore has
// returned; until the window reports the restored state, its moves and resizes
// are the restore's own and are kept out of the record.
#pragma once

#include <cstdint>
#include <optional>

#include "services/window_state/window_record.h"
#include "shell/types.h"

namespace tallowmere::window_state {

struct RestoreTarget {
  bool maximized = false;
  bool fullscreen = false;
  std::optional<shell::Position> position;  // set when the restore moved the window
  std::optional<shell::Size> size;          // set when the restore sized the window
};

// The window's state as queried at an event.
struct ReportedState {
  bool maximized = false;
  bool fullscreen = false;
  shell::Position position;
  shell::Size size;
};

// The target of applying `record` under the selection `flags`; `moved` tells
// whether the restore moved the window (a record off every display does not).
RestoreTarget restore_target(const WindowRecord& record, std::uint32_t flags, bool moved);

// Whether the window reports the restored state: fullscreen when the target
// is, else maximized when the target is, else at the target position and size.
bool restore_reached(const RestoreTarget& target, const ReportedState& now);

}  // namespace tallowmere::window_state
