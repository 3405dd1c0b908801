// Diagnostic lines. Every decision of the program may compose a short line
// describing it; a release build formats nothing and drops it, a build with
// TALLOWMERE_DIAG on writes it to stderr. Nothing depends on these lines.
#pragma once

#include <fmt/format.h>

#include <cstdio>

namespace tallowmere {

#if defined(TM_DIAG_ENABLED)
template <class... Args>
void diag(fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(stderr, "tallowmere: {}\n", fmt::format(format, std::forward<Args>(args)...));
}
#else
template <class... Args>
inline void diag(fmt::format_string<Args...>, Args&&...) {}
#endif

}  // namespace tallowmere
