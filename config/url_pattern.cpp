/*
 * Compiles a pattern by splitting its text into scheme, host and path, then passes the host
 * through the URL parser. matches can therefore compare plain strings, since both sides come from
 * the same parser. The path is checked for form but not stored, so it plays no part in matching.
 */
#include "config/url_pattern.h"

namespace tallowmere::config {

Result<UrlPattern> UrlPattern::compile(std::string_view text) {
  auto invalid = [&](std::string_view why) {
    return fail("invalid URL pattern \"" + std::string(text) + "\": " + std::string(why));
  };
  auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return invalid("no scheme");
  std::string_view rest = text.substr(scheme_end + 3);
  auto slash = rest.find('/');
  std::string_view host = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  if (!path.empty() && path != "/" && path != "/*") return invalid("only the whole path may be matched");

  UrlPattern pattern;
  pattern.text_ = std::string(text);
  if (host.substr(0, 2) == "*.") {
    pattern.any_subdomain_ = true;
    // Stripped before the character check below, which refuses any other '*'.
    host.remove_prefix(2);
  }
  if (host.empty()) return invalid("no host");
  // Without this check the parser could read "a.test:8443" as host and port, and the port would be
  // lost when only the host is kept.
  if (host.find_first_of("*:?#@[]") != std::string_view::npos) return invalid("unsupported host");
  // The host as an address would carry it, so that comparison is by the
  // parser's serialisation (lower case, IDNA).
  auto parsed = url::Url::parse(std::string(text.substr(0, scheme_end)) + "://" + std::string(host) + "/");
  if (!parsed) return invalid(parsed.error().message);
  if (parsed->host_kind() != url::HostKind::Domain) return invalid("the host is not a domain");
  pattern.scheme_ = parsed->scheme();
  pattern.host_ = parsed->host();
  return pattern;
}

bool UrlPattern::matches(const url::Url& address) const {
  if (address.scheme() != scheme_ || address.port().has_value()) return false;
  if (address.host_kind() != url::HostKind::Domain) return false;
  const std::string host = address.host();
  // For host_ "a.test", "x.a.test" matches: 8 exceeds 7, the tail is equal and a dot precedes it.
  // "xya.test" has the same length and tail but fails on the dot.
  if (!any_subdomain_) return host == host_;
  // At least one whole label before ".<host>".
  return host.size() > host_.size() + 1 && host.compare(host.size() - host_.size(), host_.size(), host_) == 0 &&
         host[host.size() - host_.size() - 1] == '.';
}

}  // namespace tallowmere::config
