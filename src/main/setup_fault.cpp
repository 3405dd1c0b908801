/*
 * Throws out of the setup sequence on request in builds with fault injection; elsewhere the
 * function is empty, so its caller needs no condition.
 */
#include "src/main/setup_fault.h"

#if TM_FAULT_INJECTION
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#endif

namespace tallowmere::startup {

#if TM_FAULT_INJECTION
void setup_fault_after_window() {
  const char* value = std::getenv(kFaultSetupVariable);
  if (value != nullptr && std::string_view(value) == "throw-after-window") {
    throw std::runtime_error("injected fault after the main window");
  }
}
#else
void setup_fault_after_window() {}
#endif

}  // namespace tallowmere::startup
