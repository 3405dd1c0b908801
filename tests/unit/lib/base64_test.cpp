#include "lib/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tallowmere::base64 {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesAndDecodesTheRfc4648Vectors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF", "+/8="},
  };
  for (const auto& [plain, encoded] : cases) {
    SCOPED_TRACE(encoded);
    EXPECT_EQ(encode(plain), encoded);
    auto decoded = decode(encoded);
    ASSERT_TRUE(decoded.ok()) << decoded.error().text();
    EXPECT_EQ(*decoded, bytes(plain));
  }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryTailLength) {
  std::vector<std::uint8_t> data;
  for (int i = 0; i < 256 * 3; ++i) data.push_back(static_cast<std::uint8_t>((i * 167 + 13) & 0xFF));
  for (std::size_t size : {0u, 1u, 2u, 3u, 4u, 5u, 255u, 256u, 257u, 768u}) {
    SCOPED_TRACE(size);
    std::string text = encode(data.data(), size);
    EXPECT_EQ(text.size(), (size + 2) / 3 * 4);
    auto decoded = decode(text);
    ASSERT_TRUE(decoded.ok()) << decoded.error().text();
    EXPECT_EQ(*decoded, std::vector<std::uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size)));
  }
}

TEST(Base64, ReportsEachFaultWithItsExactText) {
  struct Case {
    std::string input;
    std::string error;
  };
  const std::vector<Case> cases = {
      // A byte outside the alphabet: its value and position, before any length check.
      {"Zm9v!", "Invalid symbol 33, offset 4."},
      {"Zm9\xFF", "Invalid symbol 255, offset 3."},
      {"Zm-v", "Invalid symbol 45, offset 2."},  // the URL-safe alphabet is not accepted
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {" Zm9v", "Invalid symbol 32, offset 0."},
      {std::string("Q\0==", 4), "Invalid symbol 0, offset 1."},
      // '=' that is followed by data: the first '=' is the invalid symbol.
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},
      {"Z=g=", "Invalid symbol 61, offset 1."},
      {"=Zm9", "Invalid symbol 61, offset 0."},
      // Only alphabet and trailing '=', but not whole groups of four.
      {"Zg", "Invalid input length: 2"},
      {"QQ=", "Invalid input length: 3"},
      {"Zm9vY", "Invalid input length: 5"},
      {"QQ===", "Invalid input length: 5"},
      {"=", "Invalid input length: 1"},
      // Whole groups, but a group with fewer than two symbols before its padding.
      {"====", "Invalid padding"},
      {"Q===", "Invalid padding"},
      {"Zm9v====", "Invalid padding"},
      {"Zm9vQ===", "Invalid padding"},
      // The last symbol carries bits the padding says are unused.
      {"QR==", "Invalid last symbol 82, offset 1."},
      {"QI==", "Invalid last symbol 73, offset 1."},  // only the highest unused bit set
      {"QUC=", "Invalid last symbol 67, offset 2."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm9vZh==", "Invalid last symbol 104, offset 5."},
      {"Zm9vYmF=", "Invalid last symbol 70, offset 6."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto decoded = decode(c.input);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().text(), c.error);
  }
}

}  // namespace
}  // namespace tallowmere::base64
