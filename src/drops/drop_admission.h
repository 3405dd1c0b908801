// Which documents files dropped on the window may reach: the hosted
// application's own pages, served over https. A page of another site, a
// plain-http page (which anyone on the network may have written) and the
// app's other documents (blob:, data:, about:) get none.
#pragma once

#include <string_view>

#include "shell/window.h"

namespace tallowmere::drops {

// The document's address is https, on an app host, with a path of the
// application.
bool accepts_dropped_files(std::string_view document_url);

// Adds accepts_dropped_files to the hooks.
void add_drop_hooks(shell::WebViewHooks& hooks);

}  // namespace tallowmere::drops
