#include "platform/opener.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "lib/diag.h"
#include "lib/url.h"

namespace tallowmere::platform {

namespace {

std::string ascii_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The header fields of a mailto address a page may fill in. Any other
// (attach, attachment, in-reply-to, …) is dropped: some mail clients attach
// the file a field names.
bool is_kept_mail_field(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kKept = {"to", "cc", "bcc", "subject", "body"};
  const std::string lowered = ascii_lower(url::percent_decode(name));
  return std::find(kKept.begin(), kKept.end(), lowered) != kKept.end();
}

}  // namespace

std::string reduce_mailto(const url::Url& address) {
  std::string out = "mailto:" + address.path();
  std::string kept;
  if (auto query = address.query()) {
    std::string_view rest = *query;
    while (true) {
      const std::size_t end = rest.find('&');
      const std::string_view field = rest.substr(0, end);
      if (is_kept_mail_field(field.substr(0, field.find('=')))) {
        if (!kept.empty()) kept += '&';
        kept += field;
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  if (!kept.empty()) out += "?" + kept;
  return out;
}

std::optional<std::string> externally_openable(std::string_view address) {
  auto parsed = url::Url::parse(address);
  if (!parsed) return std::nullopt;
  const std::string scheme = parsed->scheme();
  if (scheme == "mailto") return reduce_mailto(*parsed);
  if (scheme == "http" || scheme == "https" || scheme == "tel" || scheme == "sms") return parsed->href();
  return std::nullopt;
}

std::vector<std::string> opener_command(OsProfile profile, const std::string& address) {
  if (profile == OsProfile::MacOS) return {"/usr/bin/open", "--", address};
  // xdg-open takes no options after its first argument and the address always
  // begins with its scheme, so it can never be read as an option.
  return {"xdg-open", address};
}

std::optional<std::vector<std::string>> external_open_command(const std::string& address) {
  auto serialised = externally_openable(address);
  if (!serialised) return std::nullopt;
  return opener_command(host_profile(), *serialised);
}

}  // namespace tallowmere::platform
