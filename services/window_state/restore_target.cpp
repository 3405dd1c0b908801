/*
 * Derives the state a restore should end in, then compares what the window reports against it.
 */
#include "services/window_state/restore_target.h"

namespace tallowmere::window_state {

RestoreTarget restore_target(const WindowRecord& record, std::uint32_t flags, bool moved) {
  RestoreTarget target;
  target.maximized = (flags & kStateMaximized) != 0 && record.maximized;
  target.fullscreen = (flags & kStateFullscreen) != 0 && record.fullscreen;
  if (moved) {
    // Chosen by the record's maximized field, not the flag, as in apply_record; otherwise the
    // target could name a position never requested.
    target.position =
        record.maximized ? shell::Position{record.prev_x, record.prev_y} : shell::Position{record.x, record.y};
  }
  if ((flags & kStateSize) != 0) target.size = shell::Size{record.width, record.height};
  return target;
}

bool restore_reached(const RestoreTarget& target, const ReportedState& now) {
  // Fullscreen, then maximized, decides alone; position and size count only for a target with
  // neither.
  if (target.fullscreen) return now.fullscreen;
  if (target.maximized) return now.maximized;
  if (now.maximized || now.fullscreen) return false;
  if (target.position && now.position != *target.position) return false;
  if (target.size && now.size != *target.size) return false;
  return true;
}

}  // namespace tallowmere::window_state
