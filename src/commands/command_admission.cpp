/*
 * Decides whether a page may run a command. The page's address is first classified as local or
 * remote, then the command's denied entries are tried, then its granted ones. An entry applies
 * when its context fits the page and one of its patterns fits the web view's or the window's
 * label. Without a matching grant the call is refused.
 */
#include "src/commands/command_admission.h"

#include <fnmatch.h>

namespace tallowmere::commands {

namespace {

bool context_matches(const GrantEntry& entry, const CallingPage& page) {
  if (entry.context != page.kind) return false;
  if (entry.context == PageKind::Local) return true;
  // A remote entry needs both a URL pattern and a parsed address. A page whose address did not
  // parse is remote with no address, so it matches no entry and gets no command.
  return entry.url && page.address && entry.url->matches(*page.address);
}

bool any_label_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const auto& pattern : patterns) {
    if (label_matches(pattern, label)) return true;
  }
  return false;
}

bool entry_matches(const GrantEntry& entry, const CallingPage& page, const CommandCaller& caller) {
  // Either label is enough: an entry that names only a window covers each web view whose caller
  // carries that window label.
  return context_matches(entry, page) && (any_label_matches(entry.webviews, caller.webview_label) ||
                                          any_label_matches(entry.windows, caller.window_label));
}

}  // namespace

LocalContent local_content(const config::Config& config) {
  // The own scheme, own host and custom schemes stay unset, so with this value only the content
  // base URL can make a page local.
  LocalContent local;
  local.content_base_url = config.content_base_url;
  return local;
}

CallingPage classify_page(std::string_view page_url, const LocalContent& local) {
  CallingPage page;
  auto parsed = url::Url::parse(page_url);
  if (!parsed) return page;
  page.address = std::move(*parsed);
  const url::Url& address = *page.address;

  if (local.own_content_scheme && local.own_content_host && address.scheme() == *local.own_content_scheme &&
      address.host() == *local.own_content_host) {
    page.kind = PageKind::Local;
    return page;
  }
  // A base URL that does not parse is skipped and makes no page local.
  if (auto base = url::Url::parse(local.content_base_url)) {
    // Same scheme, host and port; the parser leaves a default port absent.
    // Only a scheme with a tuple origin can share one.
    if (base->origin() != "null" && address.scheme() == base->scheme() && address.host() == base->host() &&
        address.port() == base->port()) {
      page.kind = PageKind::Local;
      return page;
    }
  }
  for (const auto& scheme : local.custom_schemes) {
    if (address.scheme() == scheme) {
      page.kind = PageKind::Local;
      return page;
    }
  }
  return page;
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // The copies give fnmatch the terminated strings it needs, which a string_view does not promise.
  // With flags 0, '*' also matches '/' and a leading dot.
  return ::fnmatch(std::string(pattern).c_str(), std::string(label).c_str(), 0) == 0;
}

std::optional<std::vector<GrantEntry>> admit_command(const CommandGrantTable& table, const LocalContent& local,
                                                     const CommandCaller& caller) {
  // The shell has no internal channel-data command, so nothing is admitted
  // without the table.
  const CallingPage page = classify_page(caller.page_url, local);
  // Denials come first, so one matching denied entry outweighs any number of grants. It has to
  // match page and label as a grant does: a denial for remote pages leaves local ones alone.
  if (auto denied = table.denied.find(caller.command); denied != table.denied.end()) {
    for (const auto& entry : denied->second) {
      if (entry_matches(entry, page, caller)) return std::nullopt;
    }
  }
  auto granted = table.granted.find(caller.command);
  if (granted == table.granted.end()) return std::nullopt;
  std::vector<GrantEntry> retained;
  for (const auto& entry : granted->second) {
    if (entry_matches(entry, page, caller)) retained.push_back(entry);
  }
  if (retained.empty()) return std::nullopt;
  return retained;
}

}  // namespace tallowmere::commands
