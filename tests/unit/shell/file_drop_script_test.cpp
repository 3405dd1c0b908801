// The drop script carries every file name and contents as data: whatever a
// name holds, the script's arguments read back as exactly what was dropped.
#include "shell/file_drop_script.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tallowmere::shell {
namespace {

// The arguments the script's function is called with, read as JSON.
nlohmann::json arguments_of(const std::string& script) {
  const std::string call = "})(";
  const auto start = script.rfind(call);
  EXPECT_NE(start, std::string::npos);
  EXPECT_EQ(script.back(), ')');
  const std::string arguments = script.substr(start + call.size(), script.size() - start - call.size() - 1);
  return nlohmann::json::parse("[" + arguments + "]", nullptr, false);
}

TEST(FileDropScript, NamesAndContentsArriveAsData) {
  const std::vector<std::string> names = {
      "notes.txt",
      "quote\" and \\ backslash.txt",
      "</script><script>alert(1)</script>.html",
      "line\nbreak and \u2028 separator.txt",
      "\"); alert(1); (\".txt",
      "ümlaut 日本.txt",
  };
  std::vector<DroppedFile> files;
  for (const auto& name : names) files.push_back({name, "text/plain", "ZHJvcHBlZCB0ZXh0Cg=="});
  const std::string script = file_drop_script(files, 12.5, 40, "drop-token");

  nlohmann::json arguments = arguments_of(script);
  ASSERT_TRUE(arguments.is_array()) << script;
  ASSERT_EQ(arguments.size(), 4u);
  ASSERT_EQ(arguments[0].size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(arguments[0][i]["name"], names[i]);
    EXPECT_EQ(arguments[0][i]["type"], "text/plain");
    EXPECT_EQ(arguments[0][i]["data"], "ZHJvcHBlZCB0ZXh0Cg==");
  }
  EXPECT_EQ(arguments[1], 12.5);
  EXPECT_EQ(arguments[2], 40);
  EXPECT_EQ(arguments[3], "drop-token");
  // Line breaks and separators in names stay escaped in the arguments.
  const std::string tail = script.substr(script.rfind("})("));
  EXPECT_EQ(tail.find('\n'), std::string::npos);
  EXPECT_EQ(tail.find("\u2028"), std::string::npos);
}

TEST(FileDropScript, ANameThatIsNotUtf8IsReplacedNotDropped) {
  const std::string script = file_drop_script({{"bad\xff\xfe.txt", "", ""}}, 0, 0, "t");
  nlohmann::json arguments = arguments_of(script);
  ASSERT_TRUE(arguments.is_array()) << script;
  EXPECT_EQ(arguments[0][0]["name"], "bad\uFFFD\uFFFD.txt");
}

TEST(FileDropScript, APointThatIsNotANumberBecomesTheCorner) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  nlohmann::json arguments = arguments_of(file_drop_script({}, nan, std::numeric_limits<double>::infinity(), "t"));
  ASSERT_TRUE(arguments.is_array());
  EXPECT_EQ(arguments[1], 0);
  EXPECT_EQ(arguments[2], 0);
}

// The mark, the check and the delivery name the same token, as data.
TEST(FileDropScript, EveryStepOfADropNamesItsToken) {
  const std::string token = "t\"'); location='x";
  for (const std::string& script :
       {file_drop_mark_script(token), file_drop_check_script(token), file_drop_script({}, 1, 2, token)}) {
    nlohmann::json arguments = arguments_of(script);
    ASSERT_TRUE(arguments.is_array()) << script;
    EXPECT_EQ(arguments.back(), token) << script;
  }
}

}  // namespace
}  // namespace tallowmere::shell
