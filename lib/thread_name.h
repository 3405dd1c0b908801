// Names the calling thread for the system's tools (/proc/<pid>/task/<tid>/comm,
// top -H, debuggers, the benchmark's per-thread table). A thread that is never
// named carries the name of the thread that started it, so the program's own
// threads would read like its main thread or like the engine's unnamed ones.
#pragma once

#include <string_view>

namespace tallowmere {

// The name of every thread the task runtime starts.
inline constexpr std::string_view kTaskThreadName = "tm-task";
// The connectivity probe's thread.
inline constexpr std::string_view kProbeThreadName = "tm-probe";

// Linux keeps at most 15 bytes of a thread name and refuses a longer one
// outright; a longer name is cut to its first 15 bytes (names here are ASCII).
void name_this_thread(std::string_view name);

}  // namespace tallowmere
