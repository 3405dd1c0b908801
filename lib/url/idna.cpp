#include "lib/url/idna.h"

#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include <climits>
#include <vector>

#include "lib/url/code_points.h"

namespace tallowmere::url::detail {

namespace {

// Errors the URL Standard switches off when not strict: empty label, label too
// long, domain too long (VerifyDnsLength) and the three hyphen rules
// (CheckHyphens). ICU has no option for these, but its output is right when
// they are reported.
constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

const UIDNA* mapper() {
  // CheckBidi and CheckJoiners on, non-transitional; no STD3 rules, no CONTEXTO.
  // The mapper is immutable once made and safe to share between threads.
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    if (U_FAILURE(status)) return static_cast<UIDNA*>(nullptr);
    return idna;
  }();
  return instance;
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool label_starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

bool any_label_has_ace_prefix(std::string_view domain) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = domain.find('.', start);
    const std::string_view label = domain.substr(start, dot == std::string_view::npos ? domain.npos : dot - start);
    if (label_starts_with_ace_prefix(label)) return true;
    if (dot == std::string_view::npos) return false;
    start = dot + 1;
  }
}

enum class Direction { ToAscii, ToUnicode };

// Runs one ICU conversion; returns the output and the error bits, or nothing
// when ICU itself fails (bad arguments, out of memory).
std::optional<std::pair<std::string, uint32_t>> convert(std::string_view input, Direction direction) {
  const UIDNA* idna = mapper();
  if (idna == nullptr || input.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::nullopt;
  std::string out(input.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const auto length = static_cast<int32_t>(input.size());
    const auto capacity = static_cast<int32_t>(out.size());
    const int32_t written =
        direction == Direction::ToAscii
            ? uidna_nameToASCII_UTF8(idna, input.data(), length, out.data(), capacity, &info, &status)
            : uidna_nameToUnicodeUTF8(idna, input.data(), length, out.data(), capacity, &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && written > capacity) {
      out.assign(static_cast<std::size_t>(written), '\0');
      continue;
    }
    if (U_FAILURE(status) || written < 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(written));
    return std::make_pair(std::move(out), info.errors);
  }
  return std::nullopt;
}

std::optional<std::string> icu_to_ascii(std::string_view domain) {
  auto converted = convert(domain, Direction::ToAscii);
  if (!converted) return std::nullopt;
  auto& [ascii, errors] = *converted;
  if ((errors & ~kIgnoredErrors) != 0) return std::nullopt;
  if ((errors & UIDNA_ERROR_HYPHEN_3_4) != 0) {
    // A label that is still "xn--..." after decoding is invalid even when the
    // hyphen rules are off; ICU reports it only as a hyphen error.
    auto unicode = convert(ascii, Direction::ToUnicode);
    if (!unicode || any_label_has_ace_prefix(unicode->first)) return std::nullopt;
  }
  return std::move(ascii);
}

// ICU's cost for one call grows with the length times the number of labels,
// so a long domain is converted in pieces of whole labels. Only the bidi rule
// spans labels ("in a bidi domain name every label must satisfy the rule"):
// when any piece holds a right-to-left label, every piece is converted again
// behind a right-to-left label of our own, which makes it a bidi domain name
// too, and that label's output is dropped.
constexpr std::size_t kPieceBytes = 1024;
constexpr std::string_view kRtlLabel = "\u05D0.";  // HEBREW LETTER ALEF
constexpr std::string_view kRtlLabelAscii = "xn--4db.";

bool has_rtl_label(std::string_view ascii) {
  if (!any_label_has_ace_prefix(ascii)) return false;  // plain ASCII labels are left-to-right
  auto unicode = convert(ascii, Direction::ToUnicode);
  if (!unicode) return false;
  for (char32_t c : utf8_decode(unicode->first)) {
    const auto direction = u_charDirection(static_cast<UChar32>(c));
    if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC || direction == U_ARABIC_NUMBER) {
      return true;
    }
  }
  return false;
}

// The next label separator at or after `from`: U+002E or one of the three
// full stops that UTS #46 maps to it (U+3002, U+FF0E, U+FF61). Returns its
// position and length in bytes.
std::pair<std::size_t, std::size_t> find_separator(std::string_view domain, std::size_t from) {
  for (std::size_t i = from; i < domain.size(); ++i) {
    if (domain[i] == '.') return {i, 1};
    const std::string_view rest = domain.substr(i, 3);
    if (rest == "\xE3\x80\x82" || rest == "\xEF\xBC\x8E" || rest == "\xEF\xBD\xA1") return {i, 3};
  }
  return {std::string_view::npos, 0};
}

std::optional<std::string> icu_to_ascii_in_pieces(std::string_view domain) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    // Any byte may start the search: a separator's bytes never occur inside
    // another UTF-8 sequence.
    const auto [separator, length] = start + kPieceBytes < domain.size()
                                         ? find_separator(domain, start + kPieceBytes)
                                         : std::pair<std::size_t, std::size_t>{std::string_view::npos, 0};
    if (separator == std::string_view::npos) {
      pieces.push_back(domain.substr(start));
      break;
    }
    pieces.push_back(domain.substr(start, separator - start));
    start = separator + length;
  }
  std::vector<std::string> outputs;
  outputs.reserve(pieces.size());
  bool bidi = false;
  for (std::string_view piece : pieces) {
    auto ascii = icu_to_ascii(piece);
    if (!ascii) return std::nullopt;
    bidi = bidi || has_rtl_label(*ascii);
    outputs.push_back(std::move(*ascii));
  }
  if (bidi) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      auto ascii = icu_to_ascii(std::string(kRtlLabel) + std::string(pieces[i]));
      if (!ascii || ascii->compare(0, kRtlLabelAscii.size(), kRtlLabelAscii) != 0) return std::nullopt;
      outputs[i] = ascii->substr(kRtlLabelAscii.size());
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (i != 0) joined.push_back('.');
    joined += outputs[i];
  }
  return joined;
}

std::optional<std::string> mapped_to_ascii(std::string_view domain) {
  return domain.size() <= kPieceBytes ? icu_to_ascii(domain) : icu_to_ascii_in_pieces(domain);
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::optional<std::string> result;
  if (is_ascii(domain)) {
    // An ASCII domain maps to its lower-case form: UTS #46 only lower-cases
    // ASCII, and one whose Punycode labels do not decode is still kept as it is.
    // Only labels with the ACE prefix need the mapper's verdict at all.
    result = any_label_has_ace_prefix(domain) ? mapped_to_ascii(domain) : std::nullopt;
    if (!result) result = ascii_lowercase(domain);
  } else {
    result = mapped_to_ascii(domain);
  }
  if (!result || result->empty()) return std::nullopt;
  return result;
}

}  // namespace tallowmere::url::detail
