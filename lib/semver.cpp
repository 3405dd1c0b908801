/*
 * Reads semantic versions in one pass from left to right, writes them back as text and orders
 * them. Version::parse hands the text to a Parser, whose helpers move one shared offset forward
 * and report an error at the first character that does not fit. to_string rebuilds the text from
 * the stored parts, and url_encoded escapes that text byte by byte. compare goes through the parts
 * by weight and stops at the first difference; both operators rest on it, so ordering and equality
 * cannot disagree.
 */
#include "lib/semver.h"

#include <fmt/format.h>

#include <limits>

namespace tallowmere::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'; }

// A letter or hyphen anywhere makes an identifier non-numeric, so 1-2 is compared as text.
bool is_numeric(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// A character for an error text: printable ASCII quoted, anything else as its byte value.
std::string describe(char c) {
  // char may be signed; without the cast a byte from 0x80 up could be negative and miss the range
  // test and the hex form.
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte < 0x7F) return fmt::format("'{}'", c);
  if (byte == ' ') return "' '";
  return fmt::format("byte 0x{:02X}", byte);
}

// A string comparison promises only the sign of its result, so this brings it to -1, 0 or 1.
int sign(int v) { return (v > 0) - (v < 0); }

// Keeps a view, so the text must outlive run(). Each helper starts at pos_ and, on success, leaves
// it on the first character it did not take. pos_ is not reset, so one object serves one run.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Result<Version> run() {
    if (s_.empty()) return fail("empty string, expected a semantic version");
    Version v;
    auto major = number("major version number");
    if (!major) return fail(major.error());
    v.major = *major;
    if (auto dot = expect_dot("major version number"); !dot) return fail(dot.error());
    auto minor = number("minor version number");
    if (!minor) return fail(minor.error());
    v.minor = *minor;
    if (auto dot = expect_dot("minor version number"); !dot) return fail(dot.error());
    auto patch = number("patch version number");
    if (!patch) return fail(patch.error());
    v.patch = *patch;

    // A '-' separates only here, right after the patch number. Inside identifiers it is an
    // ordinary character: 1.0.0--1 has the pre-release identifier "-1".
    if (pos_ < s_.size() && s_[pos_] == '-') {
      ++pos_;
      auto ids = identifiers("pre-release identifier", /*numeric_leading_zero_allowed=*/false, /*plus_ends=*/true);
      if (!ids) return fail(ids.error());
      v.pre = std::move(*ids);
    }
    if (pos_ < s_.size() && s_[pos_] == '+') {
      ++pos_;
      auto ids = identifiers("build metadata", /*numeric_leading_zero_allowed=*/true, /*plus_ends=*/false);
      if (!ids) return fail(ids.error());
      v.build = std::move(*ids);
    }
    // Reached only when the character right after the patch number is neither '-' nor '+', as in
    // 1.2.3.4. identifiers() succeeds only at the end of the text or on a '+', which the step
    // above takes.
    if (pos_ < s_.size()) {
      return fail(
          fmt::format("unexpected character {} at offset {} after the patch version number, expected '-' or '+'",
                      describe(s_[pos_]), pos_));
    }
    return v;
  }

 private:
  Result<std::uint64_t> number(const char* what) {
    if (pos_ == s_.size()) return fail(fmt::format("unexpected end of input while parsing the {}", what));
    if (!is_digit(s_[pos_])) {
      return fail(
          fmt::format("unexpected character {} at offset {} while parsing the {}", describe(s_[pos_]), pos_, what));
    }
    if (s_[pos_] == '0' && pos_ + 1 < s_.size() && is_digit(s_[pos_ + 1])) {
      return fail(fmt::format("invalid leading zero in the {}", what));
    }
    std::uint64_t value = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    while (pos_ < s_.size() && is_digit(s_[pos_])) {
      auto digit = static_cast<std::uint64_t>(s_[pos_] - '0');
      // Tested before multiplying, so the next line cannot wrap. The largest value is
      // 18446744073709551615: after 1844674407370955161 a final 5 still passes, while a 6 lowers
      // the bound to 1844674407370955160 and fails.
      if (value > (max - digit) / 10) {
        return fail(fmt::format("the {} is too large: it does not fit in 64 bits", what));
      }
      value = value * 10 + digit;
      ++pos_;
    }
    return value;
  }

  Status expect_dot(const char* after) {
    if (pos_ == s_.size()) return fail(fmt::format("unexpected end of input after the {}, expected '.'", after));
    if (s_[pos_] != '.') {
      return fail(fmt::format("unexpected character {} at offset {} after the {}, expected '.'", describe(s_[pos_]),
                              pos_, after));
    }
    ++pos_;
    return {};
  }

  // Reads identifiers separated by dots up to the end, or up to a '+' when plus_ends is set.
  // Success gives at least one identifier, so an empty pre or build in a parsed Version means that
  // the part was absent.
  Result<std::vector<std::string>> identifiers(const char* what, bool numeric_leading_zero_allowed, bool plus_ends) {
    std::vector<std::string> ids;
    for (;;) {
      std::size_t start = pos_;
      while (pos_ < s_.size() && is_identifier_char(s_[pos_])) ++pos_;
      if (pos_ < s_.size() && s_[pos_] != '.' && !(plus_ends && s_[pos_] == '+')) {
        return fail(fmt::format("unexpected character {} at offset {} in the {}", describe(s_[pos_]), pos_, what));
      }
      std::string_view id = s_.substr(start, pos_ - start);
      // Nothing was read between two separators: "1.0.0-", "1.0.0-a..b" and a trailing dot all end
      // here.
      if (id.empty()) return fail(fmt::format("empty identifier at offset {} in the {}", start, what));
      // Only purely numeric identifiers are held to this: 0 and 0a pass, 01 does not.
      if (!numeric_leading_zero_allowed && id.size() > 1 && id[0] == '0' && is_numeric(id)) {
        return fail(fmt::format("invalid leading zero in the {} at offset {}", what, start));
      }
      ids.emplace_back(id);
      if (pos_ < s_.size() && s_[pos_] == '.') {
        ++pos_;
        continue;
      }
      return ids;
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// Numeric identifiers compare by value whatever their length (no overflow: by
// significant length, then digit by digit). Build metadata may carry leading zeros,
// so equal values are then told apart by the raw length (fewer zeros lower), which
// keeps the order total: only identical identifiers compare equal.
int compare_identifier(const std::string& a, const std::string& b) {
  bool a_num = is_numeric(a), b_num = is_numeric(b);
  if (a_num && b_num) {
    // Only the views are trimmed; a and b keep their raw length for the tie-break below, where 007
    // ranks above 7. One digit is left standing, so 000 becomes 0 and not an empty text.
    std::string_view sa = a, sb = b;
    while (sa.size() > 1 && sa.front() == '0') sa.remove_prefix(1);
    while (sb.size() > 1 && sb.front() == '0') sb.remove_prefix(1);
    // Without leading zeros the longer number is the larger (10 above 9), and at equal length text
    // order is numeric order.
    if (sa.size() != sb.size()) return sa.size() < sb.size() ? -1 : 1;
    if (int c = sa.compare(sb); c != 0) return sign(c);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return 0;
  }
  if (a_num) return -1;
  if (b_num) return 1;
  return sign(a.compare(b));
}

int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (int c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

// Subtracting the unsigned values would wrap instead of going negative.
int compare_number(std::uint64_t a, std::uint64_t b) { return (a > b) - (a < b); }

}  // namespace

Result<Version> Version::parse(std::string_view text) { return Parser(text).run(); }

std::string Version::to_string() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  for (std::size_t i = 0; i < pre.size(); ++i) {
    // The first identifier brings the part's own mark and later ones a dot, so an empty list
    // writes nothing at all.
    out += i == 0 ? '-' : '.';
    out += pre[i];
  }
  for (std::size_t i = 0; i < build.size(); ++i) {
    out += i == 0 ? '+' : '.';
    out += build[i];
  }
  return out;
}

int compare(const Version& a, const Version& b) {
  if (int c = compare_number(a.major, b.major); c != 0) return c;
  if (int c = compare_number(a.minor, b.minor); c != 0) return c;
  if (int c = compare_number(a.patch, b.patch); c != 0) return c;
  // Must come before the lists are compared: that comparison would put the empty list lower, but
  // 1.0.0 ranks above 1.0.0-rc.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  return compare_identifiers(a.build, b.build);
}

bool operator<(const Version& a, const Version& b) { return compare(a, b) < 0; }
bool operator==(const Version& a, const Version& b) { return compare(a, b) == 0; }

std::string url_encoded(const Version& v) {
  std::string text = v.to_string();
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // In a parsed Version only '+' can match here. The other ranges matter for a Version whose
    // public fields were filled in directly.
    if (byte < 0x20 || byte == 0x7F || byte >= 0x80 || c == '+') {
      out += fmt::format("%{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tallowmere::semver
