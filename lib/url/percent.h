// Percent-encode sets of the URL Standard and the encoders built on them.
#pragma once

#include <string>
#include <string_view>

namespace tallowmere::url::detail {

enum class EncodeSet {
  C0Control,     // C0 controls and everything above U+007E
  Fragment,      // C0 control set and space " < > `
  Query,         // C0 control set and space " # < >
  SpecialQuery,  // query set and '
  Path,          // query set and ? ^ ` { }
  Userinfo,      // path set and / : ; = @ [ \ ] |
  Component,     // userinfo set and $ % & + ,
};

bool in_encode_set(char32_t c, EncodeSet set);

// Appends c, UTF-8 percent-encoded when it is in the set.
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set);

// Appends %XX (upper-case hex) for one byte.
void append_percent_byte(std::string& out, unsigned char byte);

}  // namespace tallowmere::url::detail
