// Entry to the real desktop backend (GTK 3 + WebKitGTK 4.1 + GDBus). This
// header stays free of toolkit headers so that callers need not see GTK.
#pragma once

#include <memory>
#include <string>

#include "lib/result.h"
#include "shell/backend.h"

namespace tallowmere::shell::gtk {

struct BackendOptions {
  std::string app_id;        // application identifier: program class, data folder, desktop entry
  std::string product_name;  // shown as the application name and the tray title
};

// Initialises GTK on the calling thread, which becomes the interface thread;
// call it on the main thread before anything else. Fails with a clear error
// when no display can be opened.
Result<std::shared_ptr<Backend>> make_backend(int& argc, char**& argv, const BackendOptions& options);

}  // namespace tallowmere::shell::gtk
