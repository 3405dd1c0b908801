/*
 * Decides which characters each part of a URL must escape, and converts between raw text and %XX
 * triplets. The sets grow by inclusion from C0 control through query, path and userinfo to
 * component, with fragment as a side branch. The encoder tests a character against one set and
 * writes a refused one as its UTF-8 bytes, one triplet each; the decoder needs no set.
 */
#include "lib/url/percent.h"

#include "lib/url.h"
#include "lib/url/code_points.h"

namespace tallowmere::url::detail {

namespace {

bool in_c0_control_set(char32_t c) { return c < 0x20 || c > 0x7E; }
bool in_query_set(char32_t c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_path_set(char32_t c) { return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}'; }
bool in_userinfo_set(char32_t c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' ||
         c == ']' || c == '|';
}

}  // namespace

bool in_encode_set(char32_t c, EncodeSet set) {
  switch (set) {
    case EncodeSet::C0Control:
      return in_c0_control_set(c);
    case EncodeSet::Fragment:
      return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return in_query_set(c);
    case EncodeSet::SpecialQuery:
      return in_query_set(c) || c == '\'';
    case EncodeSet::Path:
      return in_path_set(c);
    case EncodeSet::Userinfo:
      return in_userinfo_set(c);
    case EncodeSet::Component:
      return in_userinfo_set(c) || c == '$' || c == '%' || c == '&' || c == '+' || c == ',';
  }
  // Reached only by a value outside the enumerators; true encodes too much rather than letting a
  // raw character through.
  return true;
}

void append_percent_byte(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

// Only the component set holds '%', so with the other sets a triplet already in the text passes
// unchanged. U+00E9 is C3 A9 in UTF-8 and gives "%C3%A9".
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));  // never above U+007E: every set holds those
    return;
  }
  std::string encoded;
  append_utf8(encoded, c);  // at most four bytes: stays in the small-string buffer
  for (char b : encoded) append_percent_byte(out, static_cast<unsigned char>(b));
}

}  // namespace tallowmere::url::detail

namespace tallowmere::url {

std::string percent_encode_all_but_alnum(std::string_view bytes) {
  std::string out;
  // Room for the worst case, where every byte becomes three characters.
  out.reserve(bytes.size() * 3);
  for (char b : bytes) {
    if (detail::is_ascii_alphanumeric(static_cast<unsigned char>(b))) {
      out.push_back(b);
    } else {
      detail::append_percent_byte(out, static_cast<unsigned char>(b));
    }
  }
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // A '%' without two hex digits after it is kept as it stands: in "%4", index 0 + 2 is not
    // below the size 2.
    if (input[i] == '%' && i + 2 < input.size() &&
        detail::is_ascii_hex_digit(static_cast<unsigned char>(input[i + 1])) &&
        detail::is_ascii_hex_digit(static_cast<unsigned char>(input[i + 2]))) {
      out.push_back(static_cast<char>(detail::hex_value(static_cast<unsigned char>(input[i + 1])) * 16 +
                                      detail::hex_value(static_cast<unsigned char>(input[i + 2]))));
      // Together with the loop's own step this passes the whole triplet, so decoded output is not
      // read again: "%2541" gives "%41".
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

}  // namespace tallowmere::url
