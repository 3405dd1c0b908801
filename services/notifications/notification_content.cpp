/*
 * Bounds a notification's text by code points and decides whether a page's icon address may be
 * fetched. Both work on their arguments alone and keep no state.
 */
#include "services/notifications/notification_content.h"

#include "config/url_pattern.h"
#include "lib/url.h"

namespace tallowmere::notifications {

namespace {

// The byte offset where the code point number `count` begins (or the size).
std::size_t offset_of_code_point(std::string_view text, std::size_t count) {
  // Counts the code points begun so far. In "aéb" the third, number 2, begins at byte 3, as "é"
  // takes two bytes.
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes (10xxxxxx) do not begin a code point.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) return i;
    ++seen;
  }
  return text.size();
}

}  // namespace

std::string cut_text(std::string_view text, std::size_t limit) {
  // Without this, limit - 1 below would wrap round to a huge number.
  if (limit == 0) return {};
  // Reaching the end means there are at most limit code points. With limit 3, "abc" is returned
  // whole, while "abcd" becomes "ab" and the ellipsis.
  if (offset_of_code_point(text, limit) == text.size()) return std::string(text);
  std::string cut(text.substr(0, offset_of_code_point(text, limit - 1)));
  cut += "\u2026";
  return cut;
}

std::optional<std::string> page_icon_address(std::string_view icon, std::string_view app_domain) {
  auto address = url::Url::parse(icon);
  if (!address || address->scheme() != "https") return std::nullopt;
  if (!address->username().empty() || !address->password().empty()) return std::nullopt;
  const std::string domain(app_domain);
  // One pattern stands for the domain itself, the other for the hosts below it; a pattern that
  // does not compile matches nothing.
  for (const std::string& text : {"https://" + domain, "https://*." + domain}) {
    auto pattern = config::UrlPattern::compile(text);
    // The parsed address is returned in its serialised form, so what is fetched is what was
    // checked, not the page's raw text.
    if (pattern && pattern->matches(*address)) return address->href();
  }
  return std::nullopt;
}

}  // namespace tallowmere::notifications
