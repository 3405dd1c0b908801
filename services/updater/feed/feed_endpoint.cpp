/*
 * Prepares what a feed request needs: the address with its placeholders filled in, the https
 * check, and the default headers. An endpoint is parsed, filled in and parsed again, so the
 * returned address is a valid, serialised URL. That step does not test the scheme; require_https
 * does so separately.
 */
#include "services/updater/feed/feed_endpoint.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "lib/url.h"

namespace tallowmere::updater {

namespace {

// The search resumes after the inserted text, so a value that contains the placeholder is not
// expanded again. `from` must not be empty, or the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

UpdateResult<std::string> endpoint_address(std::string_view endpoint, const semver::Version& current,
                                           const UpdateTarget& target) {
  auto stored = url::Url::parse(endpoint);
  if (!stored) return update_fail(UpdateErrorKind::BadAddress, stored.error().message);

  std::string version = semver::url_encoded(current);
  // Both spellings are listed because the search runs over the parsed address, where braces may be
  // percent-encoded. The views refer to `version` and `target`, which must outlive the array.
  const std::array<std::pair<std::string_view, std::string_view>, 8> replacements = {{
      {"%7B%7Bcurrent_version%7D%7D", version},
      {"%7B%7Btarget%7D%7D", target.os},
      {"%7B%7Barch%7D%7D", target.arch},
      {"%7B%7Bbundle_type%7D%7D", target.bundle},
      {"{{current_version}}", version},
      {"{{target}}", target.os},
      {"{{arch}}", target.arch},
      {"{{bundle_type}}", target.bundle},
  }};
  std::string text = stored->href();
  for (const auto& [from, to] : replacements) replace_all(text, from, to);

  // The inserted values can make the address invalid, hence the second parse.
  auto parsed = url::Url::parse(text);
  if (!parsed) return update_fail(UpdateErrorKind::BadAddress, parsed.error().message);
  return parsed->href();
}

Status require_https(std::string_view address) {
  auto parsed = url::Url::parse(address);
  if (!parsed) return fail(parsed.error().message);
  if (parsed->scheme() != "https") {
    return fail(fmt::format("invalid URL: the updater fetches over `https` only, not `{}`", parsed->scheme()));
  }
  return {};
}

HttpHeaders with_default_accept(const HttpHeaders& extra, std::string_view accept) {
  HttpHeaders headers = extra;
  // An Accept header from the caller wins; the default only fills the gap.
  if (!find_header(headers, "Accept")) headers.push_back({"Accept", std::string(accept)});
  return headers;
}

std::string updater_user_agent(std::string_view version) { return "tallowmere-updater/" + std::string(version); }

}  // namespace tallowmere::updater
