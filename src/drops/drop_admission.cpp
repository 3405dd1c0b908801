/*
 * Judges a document's address by scheme, host and path, all of which must pass, and offers that
 * judgement to the window as a hook; an address that does not parse is turned away.
 */
#include "src/drops/drop_admission.h"

#include "config/origin.h"
#include "lib/url.h"
#include "src/navigation/address.h"

namespace tallowmere::drops {

bool accepts_dropped_files(std::string_view document_url) {
  auto address = url::Url::parse(document_url);
  if (!address || address->scheme() != "https") return false;
  return navigation::is_app_host(*address) && config::is_app_path(address->path());
}

void add_drop_hooks(shell::WebViewHooks& hooks) {
  hooks.accepts_dropped_files = [](const std::string& document_url) { return accepts_dropped_files(document_url); };
}

}  // namespace tallowmere::drops
