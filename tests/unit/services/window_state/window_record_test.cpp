/*
 * Checks the text form of the window-state file in both directions: the exact bytes written, the
 * values that survive a round trip, and the input that is refused. A map from window label to
 * record goes through format_window_state, and parse_window_state turns text back into such a map
 * or an error. Reading is looser than writing, since a record may also be an array and unknown
 * keys are skipped. It is strict about missing keys, types and ranges, and one bad record discards
 * the whole map.
 */
#include "services/window_state/window_record.h"

#include <gtest/gtest.h>

namespace tallowmere::window_state {
namespace {

// A complete record without the enclosing file object, so tests can embed it, put other records
// after it or cut it short. Its values differ from each other where the type allows, which exposes
// swapped fields.
const char* kRecordObject = R"({"width": 2880, "height": 1800, "x": -320, "y": 200, "prev_x": 10, "prev_y": 20,
  "maximized": true, "visible": false, "decorated": false, "fullscreen": true})";

TEST(WindowStateFile, FormatIsTwoSpaceIndentedInKeyOrderWithoutTrailingNewline) {
  WindowStateMap records;
  records["main"] = WindowRecord{2880, 1800, 320, 200, 320, 200, false, true, true, false};
  EXPECT_EQ(format_window_state(records),
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 2880,\n"
            "    \"height\": 1800,\n"
            "    \"x\": 320,\n"
            "    \"y\": 200,\n"
            "    \"prev_x\": 320,\n"
            "    \"prev_y\": 200,\n"
            "    \"maximized\": false,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}");
  // An empty map gives just the two braces, with no line break between them.
  EXPECT_EQ(format_window_state({}), "{}");
}

TEST(WindowStateFile, RoundTripsSeveralRecordsAndExtremeValues) {
  WindowStateMap records;
  // Holds the limits of the unsigned 32-bit size and the signed 32-bit position. The lowest
  // position is written as a subtraction because 2147483648 does not fit a 32-bit int literal.
  records["main"] = WindowRecord{4294967295u, 0, -2147483647 - 1, 2147483647, -1, 1, true, false, false, true};
  // The quotes in the label must be escaped on writing and restored on reading, or the key would
  // end early.
  records["label \"with\" quotes"] = WindowRecord{1, 2, 3, 4, 5, 6, false, true, true, false};
  auto parsed = parse_window_state(format_window_state(records));
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(*parsed, records);
}

TEST(WindowStateFile, ReadsObjectAndArrayRecordsAndIgnoresOtherKeys) {
  auto parsed = parse_window_state(std::string(R"({"main": )") + kRecordObject +
                                   R"(, "other": [1, 2, 3, 4, 5, 6, false, true, true, false],
                                      "extra": {"width": 7, "height": 8, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
                                                "maximized": false, "visible": true, "decorated": true,
                                                "fullscreen": false, "zoom": 2}})");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  ASSERT_EQ(parsed->size(), 3u);
  EXPECT_EQ(parsed->at("main"), (WindowRecord{2880, 1800, -320, 200, 10, 20, true, false, false, true}));
  // Array elements are taken by position, in the same order as the keys are written: sizes,
  // positions, then the four booleans.
  EXPECT_EQ(parsed->at("other"), (WindowRecord{1, 2, 3, 4, 5, 6, false, true, true, false}));
  EXPECT_EQ(parsed->at("extra").width, 7u);
}

TEST(WindowStateFile, RejectsTheWholeFileOnAnyFault) {
  // All keys but fullscreen, so the row that uses it fails for that one missing key.
  const char* good = R"("width": 1, "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0, "maximized": false,
                        "visible": true, "decorated": true)";
  struct Row {
    const char* name;
    std::string text;
  };
  // Range rows sit one step past a limit, such as 4294967296 for a width. The truncated row keeps
  // 40 characters of the record and so stops inside the x value, after -32.
  const Row rows[] = {
      {"empty", ""},
      {"not JSON", "{main"},
      {"truncated write", std::string(R"({"main": )") + std::string(kRecordObject).substr(0, 40)},
      {"top level array", "[]"},
      {"record is a number", R"({"main": 3})"},
      {"missing key", std::string(R"({"main": {)") + good + "}}"},
      {"missing prev_y",
       R"({"main": {"width": 1, "height": 1, "x": 0, "y": 0, "prev_x": 0, "maximized": false, "visible": true,
          "decorated": true, "fullscreen": false}})"},
      {"width negative",
       R"({"main": {"width": -1, "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0, "maximized": false,
          "visible": true, "decorated": true, "fullscreen": false}})"},
      {"width above u32", R"({"main": [4294967296, 1, 0, 0, 0, 0, false, true, true, false]})"},
      {"x above i32", R"({"main": [1, 1, 2147483648, 0, 0, 0, false, true, true, false]})"},
      {"y below i32", R"({"main": [1, 1, 0, -2147483649, 0, 0, false, true, true, false]})"},
      {"fractional size", R"({"main": [1.5, 1, 0, 0, 0, 0, false, true, true, false]})"},
      {"number as text", R"({"main": ["1", 1, 0, 0, 0, 0, false, true, true, false]})"},
      {"boolean as number", R"({"main": [1, 1, 0, 0, 0, 0, 0, true, true, false]})"},
      {"array too short", R"({"main": [1, 1, 0, 0, 0, 0, false, true, true]})"},
      {"array too long", R"({"main": [1, 1, 0, 0, 0, 0, false, true, true, false, 1]})"},
      {"one bad record among good ones", std::string(R"({"main": )") + kRecordObject + R"(, "other": {"width": 1}})"},
  };
  for (const auto& row : rows) {
    EXPECT_FALSE(parse_window_state(row.text).ok()) << row.name;
  }
}

}  // namespace
}  // namespace tallowmere::window_state
