// The boundary between GLib's dispatch (C code) and the hooks it calls: an
// exception of any type ends here, noted in the diagnostics with what failed,
// and never unwinds through C frames (which would end the process).
#pragma once

#include <exception>
#include <utility>

#include "lib/diag.h"

namespace tallowmere::shell::gtk {

template <class Work>
void guarded(const char* what, Work&& work) noexcept {
  try {
    std::forward<Work>(work)();
  } catch (const std::exception& e) {
    diag("{} failed: {}", what, e.what());
  } catch (...) {
    diag("{} failed", what);
  }
}

}  // namespace tallowmere::shell::gtk
