/*
 * Turns the host part of a URL into a Host with its kind and serialised text. parse_host picks the
 * route: a leading '[' means IPv6, the opaque flag means percent-encoding only, and the rest is
 * decoded, converted to ASCII, checked for forbidden characters and taken as IPv4 or a domain.
 * Addresses are parsed to numbers and written out afresh, so different spellings of one address
 * end as the same text.
 */
#include "lib/url/host.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "lib/url/code_points.h"
#include "lib/url/errors.h"
#include "lib/url/idna.h"
#include "lib/url/percent.h"

namespace tallowmere::url::detail {

namespace {

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Wider than the host set. A '%' is refused because percent-decoding is already done by the time a
// domain is checked, while an opaque host may contain one.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Gives one part more than there are dots, empty parts included, so the result is never empty and
// back() is valid on it.
std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// The IPv4 number parser. Values past 2^32 are kept saturated: callers only
// need to know that they are too large.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // The prefix picks the radix: 0x10 is 16, 010 is 8 and 10 is ten. A lone 0 stays decimal.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Only a bare "0x" leaves nothing here, and it counts as zero.
  if (input.empty()) return 0;
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char ch : input) {
    const int digit = hex_value(static_cast<unsigned char>(ch));
    // hex_value accepts digits up to 15, so the radix has to narrow it: 08 fails as octal.
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // The cap keeps the next multiplication within 2^44 + 15, well inside 64 bits, yet stays above
    // the largest limit parse_ipv4 tests, 2^32. The loop goes on, so a bad digit later in the text
    // is still found.
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

Result<Host> parse_opaque_host(std::string_view input) {
  Host host{HostKind::Opaque, {}};
  host.serialized.reserve(input.size());
  for (char ch : input) {
    const auto byte = static_cast<unsigned char>(ch);
    if (is_forbidden_host_code_point(byte)) return fail(errors::kInvalidHostCharacter);
    if (in_encode_set(byte, EncodeSet::C0Control)) {
      append_percent_byte(host.serialized, byte);  // UTF-8 bytes of a non-ASCII code point, one by one
    } else {
      host.serialized.push_back(ch);
    }
  }
  if (host.serialized.empty()) host.kind = HostKind::Empty;
  return host;
}

}  // namespace

// Takes the text without its brackets. piece_index is the next piece to fill, and compress is the
// index just after a "::", or -1 while there is none.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t pointer = 0;
  const auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;  // -1 is EOF
  };
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    // The "::" uses up a piece of its own, so it stands for at least one zero piece.
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (at(pointer) == ':') {
      // With a second "::" the number of zeros in each would be undecidable.
      if (compress != -1) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(pointer) != -1 && is_ascii_hex_digit(static_cast<char32_t>(at(pointer)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char32_t>(at(pointer))));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      pointer -= length;
      // The IPv4 address fills two pieces, so it can start at piece 6 at the latest.
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (at(pointer) == -1 || !is_ascii_digit(static_cast<char32_t>(at(pointer)))) return std::nullopt;
        while (at(pointer) != -1 && is_ascii_digit(static_cast<char32_t>(at(pointer)))) {
          const int number = at(pointer) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // A digit after a leading 0 is refused, so 01 is read neither as octal nor as 1.
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        // Two numbers share a piece: 192 then 168 gives 192 * 256 + 168 = 0xC0A8. The index
        // therefore moves on after the second and fourth number.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(pointer) == ':') {
      ++pointer;
      // A single ':' may not end the address. "1::" passes, because its second ':' is still there
      // for the next round to take as compression.
      if (at(pointer) == -1) return std::nullopt;
    } else if (at(pointer) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    // Moves the pieces read after "::" to the end, last one first, leaving zeros between. For
    // 1::2, piece 2 holds the 2, compress is 2 and piece_index 3, so one swap puts the 2 into
    // piece 7.
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1;
  // Starting at 1 leaves a single zero uncompressed, and the strict comparison below keeps the
  // first of equal runs: 1:0:0:2:3:0:0:4 becomes [1::2:3:0:0:4].
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // The piece before has already written one ':', so a second completes the "::"; at the start
      // both are needed.
      out += i == 0 ? "::" : ":";
      // One short of the run, as the loop's own increment adds the last step.
      i += best_length - 1;
      continue;
    }
    out += fmt::format("{:x}", address[i]);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// Decides whether parse_host treats the host as IPv4. After a true result, a failed parse is an
// error and not a domain.
bool ends_in_a_number(std::string_view input) {
  // Only the last label matters (the one before a single trailing dot).
  if (!input.empty() && input.back() == '.') {
    if (input.size() == 1) return false;
    input.remove_suffix(1);
  }
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (!last.empty()) {
    bool all_digits = true;
    for (char ch : last) all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(ch));
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::size_t dots = 0;
  for (char ch : input) dots += ch == '.' ? 1 : 0;
  if (dots > 4) return std::nullopt;  // more than four parts even after dropping a trailing empty one
  auto parts = split_on_dots(input);
  // Allows one trailing dot. The size test keeps a sole empty part, so that back() stays valid;
  // the number parser then refuses it.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all the bytes the others leave. With two parts its limit is 2^24, so
  // 1.256 is accepted and becomes 1.0.1.0.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
}

Result<Host> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return fail(errors::kInvalidIpv6);
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail(errors::kInvalidIpv6);
    return Host{HostKind::IPv6, serialize_ipv6(*address)};
  }
  // Comes after the bracket test, so IPv6 is recognised under the opaque flag too.
  if (is_opaque) return parse_opaque_host(input);
  // Percent-decoded bytes are read as UTF-8 with replacement; U+FFFD is not
  // a valid domain character, so broken sequences fail in domain to ASCII.
  const std::string domain = utf8_encode(utf8_decode(percent_decode(input)));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return fail(errors::kInvalidDomain);
  for (char ch : *ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(ch))) return fail(errors::kInvalidDomainCharacter);
  }
  if (ends_in_a_number(*ascii)) {
    auto ipv4 = parse_ipv4(*ascii);
    if (!ipv4) return fail(errors::kInvalidIpv4);
    return Host{HostKind::IPv4, serialize_ipv4(*ipv4)};
  }
  return Host{HostKind::Domain, std::move(*ascii)};
}

}  // namespace tallowmere::url::detail
