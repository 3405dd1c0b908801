// Hand-off messages of random bytes, as anything that can connect to the
// socket may send: decoding never fails loudly, refuses exactly the messages
// that are not UTF-8, and what it accepts is made of UTF-8 arguments free of
// zero bytes that re-encode to the message.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "services/single_instance/handoff_message.h"

namespace tallowmere::single_instance {
namespace {

// Bytes drawn mostly from the alphabet that matters here: zero bytes, ASCII,
// UTF-8 lead and continuation bytes, and bytes never valid in UTF-8.
std::string random_message(std::mt19937& rng) {
  static const unsigned char kAlphabet[] = {0x00, 0x00, 0x00, '/',  'a',  'z',  ':',  0xc3, 0xa9, 0xe2, 0x82, 0xac,
                                            0xf0, 0x9f, 0x98, 0x80, 0x80, 0xbf, 0xc0, 0xf5, 0xff, 0xed, 0xa0};
  std::uniform_int_distribution<int> length(0, 64);
  std::uniform_int_distribution<int> pick(0, sizeof(kAlphabet) - 1);
  std::uniform_int_distribution<int> any(0, 255);
  std::string out;
  for (int i = length(rng); i > 0; --i) out += static_cast<char>(i % 5 == 0 ? any(rng) : kAlphabet[pick(rng)]);
  return out;
}

TEST(HandoffRandomBytes, DecodeAcceptsExactlyUtf8AndRoundTrips) {
  std::mt19937 rng(20240501);
  int accepted = 0, refused = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string message = random_message(rng);
    SCOPED_TRACE(::testing::PrintToString(message));
    auto decoded = decode_handoff(message);
    ASSERT_EQ(decoded.has_value(), is_valid_utf8(message));
    if (!decoded) {
      ++refused;
      continue;
    }
    ++accepted;
    ASSERT_FALSE(decoded->arguments.empty());
    for (const auto& argument : decoded->arguments) {
      ASSERT_EQ(argument.find('\0'), std::string::npos);
      ASSERT_TRUE(is_valid_utf8(argument));
    }
    if (message.find(std::string("\0\0", 2)) != std::string::npos) {
      ASSERT_EQ(encode_handoff(decoded->working_directory, decoded->arguments), message);
    } else {
      ASSERT_EQ(*decoded, (Handoff{{""}, ""}));
    }
  }
  // The generator must reach both outcomes, or the loop proves little.
  EXPECT_GT(accepted, 200);
  EXPECT_GT(refused, 200);
}

TEST(HandoffRandomBytes, LossyTextIsAlwaysUtf8AndKeepsValidText) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    const std::string bytes = random_message(rng);
    const std::string text = to_utf8_lossy(bytes);
    ASSERT_TRUE(is_valid_utf8(text)) << ::testing::PrintToString(bytes);
    if (is_valid_utf8(bytes)) {
      ASSERT_EQ(text, bytes);
    }
  }
}

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

class Utf8Edges : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Edges, MessageIsAcceptedOnlyWhenUtf8) {
  const std::string message = "/w" + std::string("\0\0", 2) + GetParam().bytes;
  EXPECT_EQ(decode_handoff(message).has_value(), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Hostile, Utf8Edges,
                         ::testing::Values(Utf8Case{"Overlong_slash", "\xc0\xaf", false},
                                           Utf8Case{"Overlong_three_byte", "\xe0\x80\xaf", false},
                                           Utf8Case{"Surrogate", "\xed\xa0\x80", false},
                                           Utf8Case{"Above_U10FFFF", "\xf4\x90\x80\x80", false},
                                           Utf8Case{"Lone_continuation", "\x80", false},
                                           Utf8Case{"Cut_four_byte", "\xf0\x9f\x98", false},
                                           Utf8Case{"Max_code_point", "\xf4\x8f\xbf\xbf", true},
                                           Utf8Case{"Emoji", "\xf0\x9f\x98\x80", true},
                                           Utf8Case{"Nul_inside", std::string("a\0b", 3), true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallowmere::single_instance
