// Handing an address to the operating system from the program: the host
// profile's opener, started without waiting (an opener may wait for the
// browser or mail client it starts) and reaped by the backend.
#pragma once

#include <string>

#include "shell/app.h"

namespace tallowmere::navigation {

// Starts the opener for the address when its scheme is one the system is
// given; anything else is dropped. A failure to start is only a diagnostic.
void open_externally(shell::App& app, const std::string& address);

}  // namespace tallowmere::navigation
