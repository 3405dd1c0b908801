// Diagnostic lines. Every decision of the program may compose a short line
// describing it; a release build formats nothing and drops it, a build with
// TALLOWMERE_DIAG on writes it to stderr. Nothing depends on these lines.
//
// Each line carries the milliseconds since the program was loaded, so the
// lines of one start read as its timeline (what ran before the window mapped,
// before the first request, and how long each step took).
#pragma once

#include <fmt/format.h>

#include <cstdio>

namespace tallowmere {

#if defined(TM_DIAG_ENABLED)
// Milliseconds since the program's static initialisation (just after the
// dynamic loader ran).
double diag_elapsed_ms();

template <class... Args>
void diag(fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(stderr, "tallowmere: +{:.1f} ms: {}\n", diag_elapsed_ms(),
             fmt::format(format, std::forward<Args>(args)...));
}
#else
template <class... Args>
inline void diag(fmt::format_string<Args...>, Args&&...) {}
#endif

}  // namespace tallowmere
