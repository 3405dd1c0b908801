// The system proxy resolver: GIO's default GProxyResolver, the one the web
// engine's network stack asks, so the program's own connections take the
// same way as the web view's.
#pragma once

#include "shell/proxy_lookup.h"

namespace tallowmere::shell::gtk {

// Each call asks the resolver synchronously on the calling thread (never the
// interface thread: the answer may take a configuration script's time). A
// failed lookup answers "direct://".
ProxyLookup system_proxy_lookup();

}  // namespace tallowmere::shell::gtk
