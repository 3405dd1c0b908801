#include "lib/diag.h"

#include <chrono>

namespace tallowmere {

namespace {
// Taken during static initialisation, before main runs.
const std::chrono::steady_clock::time_point loaded_at = std::chrono::steady_clock::now();
}  // namespace

double diag_elapsed_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loaded_at).count();
}

}  // namespace tallowmere
