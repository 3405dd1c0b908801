// Text placed in an XML document the platform's files are made of (the
// AppStream metainfo, the launch agent's property list).
#pragma once

#include <string>
#include <string_view>

namespace tallowmere::platform {

enum class XmlQuotes {
  Kept,     // element text: only &, < and > are escaped
  Escaped,  // also " and ', so the text may stand in an attribute too
};

// The text with XML's special characters written as entities.
std::string xml_text(std::string_view text, XmlQuotes quotes);

}  // namespace tallowmere::platform
