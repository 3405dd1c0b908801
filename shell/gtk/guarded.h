// The boundary between GLib's dispatch (C code) and the hooks it calls: an
// exception of any type ends here, noted in the diagnostics with what failed,
// and never unwinds through C frames (which would end the process).
#pragma once

#include <atomic>
#include <exception>
#include <utility>

#include "lib/diag.h"

namespace tallowmere::shell::gtk {

// Who hears of a failed hook besides the diagnostics: nobody in the program;
// a test sets one to see what the guard caught. what names the hook; why is
// the exception's message, or nullptr for an exception that is not a
// std::exception.
using GuardListener = void (*)(const char* what, const char* why);
inline std::atomic<GuardListener> guard_listener{nullptr};

// Notes a hook that failed.
inline void note_failure(const char* what, const char* why) noexcept {
  if (why != nullptr) {
    diag("{} failed: {}", what, why);
  } else {
    diag("{} failed", what);
  }
  if (GuardListener listener = guard_listener.load()) listener(what, why);
}

template <class Work>
void guarded(const char* what, Work&& work) noexcept {
  try {
    std::forward<Work>(work)();
  } catch (const std::exception& e) {
    note_failure(what, e.what());
  } catch (...) {
    note_failure(what, nullptr);
  }
}

}  // namespace tallowmere::shell::gtk
