#include "shell/gtk/proxy_resolver.h"

#include <gio/gio.h>

#include "lib/diag.h"
#include "shell/gtk/glib_holders.h"

namespace tallowmere::shell::gtk {

namespace {

std::vector<std::string> lookup(const std::string& address) {
  // The default resolver is a process-wide singleton owned by GIO.
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  ErrorHolder error;
  StrvPtr proxies(g_proxy_resolver_lookup(resolver, address.c_str(), nullptr, error.out()));
  if (error || !proxies) {
    // An empty answer: the callers go neither direct nor anywhere else.
    diag("proxy lookup for {} failed: {}", address, error_message(error));
    return {};
  }
  std::vector<std::string> answer;
  for (gchar** entry = proxies.get(); *entry != nullptr; ++entry) answer.emplace_back(*entry);
  return answer;
}

}  // namespace

ProxyLookup system_proxy_lookup() { return lookup; }

}  // namespace tallowmere::shell::gtk
