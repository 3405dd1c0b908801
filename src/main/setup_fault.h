// Fault injection for the end-to-end tests of the setup: a test build made
// with TALLOWMERE_FAULT_INJECTION throws from the setup sequence, right after
// the main window is created, when TALLOWMERE_FAULT_SETUP is "throw-after-window".
// Other builds leave the environment as it is.
#pragma once

namespace tallowmere::startup {

inline constexpr const char* kFaultSetupVariable = "TALLOWMERE_FAULT_SETUP";

// Throws std::runtime_error("injected fault after the main window") when the
// build has fault injection and the variable asks for it; otherwise nothing.
void setup_fault_after_window();

}  // namespace tallowmere::startup
