/*
 * Checks the JavaScript text built for the desktop page by comparing strings; the script itself is
 * not run. The first test pins the shipped script as a whole, and the second passes its own
 * arguments to the builder to show where they land. The table then covers the escaping of one
 * string literal, the same escaping that the second test looks for inside a script.
 */
#include "src/window/bootstrap_script.h"

#include <gtest/gtest.h>

#include "config/config.h"

namespace tallowmere::window {
namespace {

TEST(BootstrapScript, ShippedScriptMatchesTemplateByteForByte) {
  // The version and host name come from the config, but the route list is spelled out, so a route
  // added to the script must be added here too. A listed route matches itself or a path below it:
  // "/tasks/7" stays, while "/tasksheet" is sent to "/desktop", which is itself listed and so does
  // not redirect again.
  const std::string expected =
      "(function () {\n"
      "  window.__TM_DESKTOP__ = { version: \"" +
      config::app_config().version +
      "\" };\n"
      "  if (location.hostname !== \"" +
      config::APP_DOMAIN +
      "\") return;\n"
      "  var app = [\"/desktop\",\"/auth\",\"/onboarding\",\"/choose-plan\",\"/subscription-inactive\","
      "\"/ai-tools\",\"/approvals\",\"/assistant\",\"/automations\",\"/billing\",\"/calendar\",\"/canvas\","
      "\"/cases\",\"/clients\",\"/court-intelligence\",\"/dashboard\",\"/file-manager\",\"/knowledge\","
      "\"/notifications\",\"/settings\",\"/subscriptions\",\"/tasks\",\"/contact\",\"/help\",\"/docs\","
      "\"/privacy\",\"/terms\",\"/refund-policy\",\"/_api\"];\n"
      "  var p = location.pathname;\n"
      "  for (var i = 0; i < app.length; i++) {\n"
      "    if (p === app[i] || p.indexOf(app[i] + \"/\") === 0) return;\n"
      "  }\n"
      "  location.replace(\"/desktop\");\n"
      "})();";
  EXPECT_EQ(desktop_bootstrap_script(), expected);
}

TEST(BootstrapScript, ArgumentsAreFilledInOrderAsLiterals) {
  std::string script = bootstrap_script("9.9.9", "a\"b", {"/x", "/y\\z"}, "/land");
  EXPECT_NE(script.find("{ version: \"9.9.9\" }"), std::string::npos);
  EXPECT_NE(script.find("location.hostname !== \"a\\\"b\""), std::string::npos);
  EXPECT_NE(script.find("var app = [\"/x\",\"/y\\\\z\"];"), std::string::npos);
  EXPECT_NE(script.find("location.replace(\"/land\");\n})();"), std::string::npos);
  EXPECT_NE(script.back(), '\n');
}

struct LiteralCase {
  const char* name;
  std::string input;
  std::string expected;
};

class StringLiteral : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(StringLiteral, Escapes) { EXPECT_EQ(string_literal(GetParam().input), GetParam().expected); }

// The mixed case turns five input characters into twelve: two for each escape, plus the enclosing
// quotes. The last argument builds test names from the case names, so these must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StringLiteral,
                         ::testing::Values(LiteralCase{"plain", "0.1.3", "\"0.1.3\""}, LiteralCase{"empty", "", "\"\""},
                                           LiteralCase{"quote", "a\"b", "\"a\\\"b\""},
                                           LiteralCase{"backslash", "a\\b", "\"a\\\\b\""},
                                           LiteralCase{"tab", "a\tb", "\"a\\tb\""},
                                           LiteralCase{"cr", "a\rb", "\"a\\rb\""},
                                           LiteralCase{"lf", "a\nb", "\"a\\nb\""},
                                           LiteralCase{"mixed", "\\\"\t\r\n", "\"\\\\\\\"\\t\\r\\n\""},
                                           LiteralCase{"single_quote_kept", "it's", "\"it's\""},
                                           LiteralCase{"utf8_kept", "caf\xc3\xa9", "\"caf\xc3\xa9\""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallowmere::window
