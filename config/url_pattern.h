// The page-address patterns of the command grant table: an https URL pattern
// naming one host, or "*." and a host for every subdomain of it.
//
// This is the subset of the URL Pattern syntax the grant table needs. A
// pattern is compiled from its text: the scheme and the host are literal
// ("*." in front of the host stands for one or more leading labels), no port
// means the scheme's default port only, an empty or "/" path becomes the
// wildcard "*", and the absent query and fragment become "*". User name and
// password are not part of the pattern and match anything.
#pragma once

#include <string>
#include <string_view>

#include "lib/result.h"
#include "lib/url.h"

namespace tallowmere::config {

class UrlPattern {
 public:
  // Compiles "scheme://host", "scheme://*.host", optionally followed by "/"
  // or "/*". Other forms (ports, paths, queries, wildcards elsewhere) fail.
  static Result<UrlPattern> compile(std::string_view text);

  bool matches(const url::Url& address) const;
  // The text the pattern was compiled from.
  const std::string& text() const { return text_; }

 private:
  UrlPattern() = default;

  std::string text_;
  std::string scheme_;
  std::string host_;            // serialised as the URL parser serialises hosts
  bool any_subdomain_ = false;  // "*." + host_: one or more labels before it
};

}  // namespace tallowmere::config
