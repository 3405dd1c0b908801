#include "platform/xml_text.h"

#include <gtest/gtest.h>

namespace tallowmere::platform {
namespace {

TEST(XmlText, EscapesTheSpecialCharactersAndQuotesOnlyWhenAsked) {
  const std::string text = "Tom & Jerry's <\"show\">";
  // The launch agent's property list keeps its quotes, as its bytes always had them.
  EXPECT_EQ(xml_text(text, XmlQuotes::Kept), "Tom &amp; Jerry's &lt;\"show\"&gt;");
  EXPECT_EQ(xml_text(text, XmlQuotes::Escaped), "Tom &amp; Jerry&apos;s &lt;&quot;show&quot;&gt;");
  EXPECT_EQ(xml_text("plain caf\xC3\xA9", XmlQuotes::Escaped), "plain caf\xC3\xA9");
  EXPECT_EQ(xml_text("", XmlQuotes::Kept), "");
}

}  // namespace
}  // namespace tallowmere::platform
