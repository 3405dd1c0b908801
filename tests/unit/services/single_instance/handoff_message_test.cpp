/*
 * Pins the socket path and the exact bytes of a hand-off message. Encoding and decoding are each
 * compared with literal bytes, so a mistake made alike in both cannot hide behind the round trip
 * at the end. The two treat bad UTF-8 differently: the encoder still produces a message, while the
 * decoder refuses the whole one.
 */
#include "services/single_instance/handoff_message.h"

#include <gtest/gtest.h>

namespace tallowmere::single_instance {
namespace {

using namespace std::string_literals;
using Args = std::vector<std::string>;

TEST(HandoffSocketPath, DotsAndHyphensBecomeUnderscores) {
  EXPECT_EQ(socket_path_for("test.tallowmere.desktop"), "/tmp/test_tallowmere_desktop_si.sock");
  EXPECT_EQ(socket_path_for("com.tallow-mere.app"), "/tmp/com_tallow_mere_app_si.sock");
  EXPECT_EQ(socket_path_for("A_b+c"), "/tmp/A_b+c_si.sock");
}

TEST(HandoffMessage, EncodesDirectoryTwoZerosAndArgumentsJoinedByOne) {
  struct Row {
    const char* name;
    std::string cwd;
    Args args;
    std::string expected;
  };
  // The s suffix keeps the zero bytes, where a plain literal would end at the first. A bad
  // directory is emptied, but a bad byte in an argument becomes U+FFFD (ef bf bd). The split
  // literals stop the following b from being read as part of the hex escape.
  const Row rows[] = {
      {"plain", "/home/u", {"/opt/tm", "tallowmere://tasks"}, "/home/u\0\0/opt/tm\0tallowmere://tasks"s},
      {"program only", "/", {"/opt/tm"}, "/\0\0/opt/tm"s},
      {"empty argument", "/w", {"/opt/tm", "", "x"}, "/w\0\0/opt/tm\0\0x"s},
      {"no arguments", "/w", {}, "/w\0\0"s},
      {"non-UTF-8 directory sent empty", "/home/\xff\xfe", {"/opt/tm"}, "\0\0/opt/tm"s},
      {"UTF-8 directory kept", "/home/J\xc3\xb6rg", {"/opt/tm"}, "/home/J\xc3\xb6rg\0\0/opt/tm"s},
      {"non-UTF-8 argument made readable",
       "/w",
       {"/opt/tm",
        "a\xff"
        "b"},
       "/w\0\0/opt/tm\0a\xef\xbf\xbd"
       "b"s},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(encode_handoff(row.cwd, row.args), row.expected) << row.name;
  }
}

TEST(HandoffMessage, DecodesByTheFirstPairOfZeros) {
  struct Row {
    const char* name;
    std::string message;
    // nullopt stands for refused text only; a message lacking the separator still decodes, to one
    // empty argument and an empty directory.
    std::optional<Handoff> expected;
  };
  // In "/w\0\0\0x" the first pair ends the directory, so the third zero separates an empty first
  // argument from "x".
  const Row rows[] = {
      {"plain", "/home/u\0\0/opt/tm\0tallowmere://tasks"s, Handoff{{"/opt/tm", "tallowmere://tasks"}, "/home/u"}},
      {"only the separator", "\0\0"s, Handoff{{""}, ""}},
      {"no separator at all", "/opt/tm"s, Handoff{{""}, ""}},
      {"a single zero is no separator", "/w\0/opt/tm"s, Handoff{{""}, ""}},
      {"empty message", ""s, Handoff{{""}, ""}},
      {"empty argument inside", "/w\0\0/opt/tm\0\0x"s, Handoff{{"/opt/tm", "", "x"}, "/w"}},
      {"empty first argument", "/w\0\0\0x"s, Handoff{{"", "x"}, "/w"}},
      {"empty directory, empty first argument", "\0\0\0x"s, Handoff{{"", "x"}, ""}},
      {"trailing zero: a last empty argument", "/w\0\0a\0"s, Handoff{{"a", ""}, "/w"}},
      {"invalid UTF-8 dropped", "/w\0\0a\xff"s, std::nullopt},
      {"invalid UTF-8 in the directory dropped", "/\xc3\0\0a"s, std::nullopt},
      {"encoded surrogate dropped", "/w\0\0\xed\xa0\x80"s, std::nullopt},
      {"overlong form dropped", "/w\0\0\xc0\xaf"s, std::nullopt},
      {"multi-byte characters kept", "/J\xc3\xb6rg\0\0\xe2\x80\xa6"s, Handoff{{"\xe2\x80\xa6"}, "/J\xc3\xb6rg"}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(decode_handoff(row.message), row.expected) << row.name;
  }
}

// The last empty argument survives as a trailing zero after "--x".
TEST(HandoffMessage, RoundTrip) {
  const Args args = {"/opt/Tallowmere/tallowmere", "", "tallowmere://settings/profile?tab=2#top", "--x", ""};
  EXPECT_EQ(decode_handoff(encode_handoff("/home/u/some dir", args)), (Handoff{args, "/home/u/some dir"}));
}

}  // namespace
}  // namespace tallowmere::single_instance
