/*
 * Converts between bytes and padded base64 text using one symbol table, built at compile time by
 * inverting the alphabet. Decoding first scans the whole text, then checks length and padding, and
 * only then unpacks bits, so the unpacking can look symbols up without testing them again.
 * Encoding writes zeros into the unused bits of a final short group, which is exactly what
 * decoding demands, so each byte sequence has one accepted text.
 */
#include "lib/base64.h"

#include <fmt/format.h>

#include <array>

namespace tallowmere::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  // Stops at 64 so the string's terminating zero is not entered as a symbol; a zero byte stays
  // invalid.
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kTable = make_table();

}  // namespace

Result<std::vector<std::uint8_t>> decode(std::string_view text) {
  const std::size_t n = text.size();

  // One scan finds both kinds of invalid symbol and where the padding starts.
  std::size_t padding_start = n;
  for (std::size_t i = 0; i < n; ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '=') {
      if (padding_start == n) padding_start = i;
      continue;
    }
    if (kTable[byte] == kInvalid) return fail(fmt::format("Invalid symbol {}, offset {}.", byte, i));
    // A symbol after padding is blamed on the first '=', so "A=BC" reports offset 1, not 2.
    if (padding_start != n) return fail(fmt::format("Invalid symbol {}, offset {}.", int{'='}, padding_start));
  }
  if (n % 4 != 0) return fail(fmt::format("Invalid input length: {}", n));
  const std::size_t padding = n - padding_start;
  // With the length a multiple of 4, this leaves two or three symbols beside any padding; "===="
  // is refused here, while empty text has no padding and decodes to no bytes.
  if (padding > 2) return fail("Invalid padding");

  std::vector<std::uint8_t> out;
  out.reserve(n / 4 * 3);
  const std::size_t data_end = padding_start;
  std::size_t i = 0;
  for (; i + 4 <= data_end; i += 4) {
    std::uint32_t quad = (std::uint32_t{kTable[static_cast<unsigned char>(text[i])]} << 18) |
                         (std::uint32_t{kTable[static_cast<unsigned char>(text[i + 1])]} << 12) |
                         (std::uint32_t{kTable[static_cast<unsigned char>(text[i + 2])]} << 6) |
                         std::uint32_t{kTable[static_cast<unsigned char>(text[i + 3])]};
    out.push_back(static_cast<std::uint8_t>(quad >> 16));
    out.push_back(static_cast<std::uint8_t>(quad >> 8));
    out.push_back(static_cast<std::uint8_t>(quad));
  }
  if (padding == 0) return out;

  // The last quad holds 4 - padding symbols: 2 symbols carry one byte (4 unused
  // bits in the second), 3 symbols carry two bytes (2 unused bits in the third).
  const std::size_t symbols = 4 - padding;
  std::uint32_t bits = 0;
  for (std::size_t k = 0; k < symbols; ++k) bits = (bits << 6) | kTable[static_cast<unsigned char>(text[i + k])];
  const std::size_t last = i + symbols - 1;
  const std::uint32_t unused_mask = symbols == 2 ? 0x0F : 0x03;
  // Nonzero unused bits would give several texts for the same bytes: "TQ==" passes, but "TR=="
  // fails at offset 1 because R is 17.
  if ((kTable[static_cast<unsigned char>(text[last])] & unused_mask) != 0) {
    return fail(fmt::format("Invalid last symbol {}, offset {}.", static_cast<unsigned char>(text[last]), last));
  }
  if (symbols == 2) {
    out.push_back(static_cast<std::uint8_t>(bits >> 4));
  } else {
    // Three symbols make 18 bits, the lowest two unused: "TWE=" gives 79236, hence bytes 77 and
    // 97.
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  }
  return out;
}

std::string encode(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    std::uint32_t triple = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kAlphabet[(triple >> 18) & 0x3F];
    out += kAlphabet[(triple >> 12) & 0x3F];
    out += kAlphabet[(triple >> 6) & 0x3F];
    out += kAlphabet[triple & 0x3F];
  }
  // A single byte 77 becomes indices 19 and 16, giving "TQ==". With nothing left over, neither
  // branch adds padding.
  if (size - i == 1) {
    std::uint32_t v = std::uint32_t{data[i]} << 16;
    out += kAlphabet[(v >> 18) & 0x3F];
    out += kAlphabet[(v >> 12) & 0x3F];
    out += "==";
  } else if (size - i == 2) {
    std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8);
    out += kAlphabet[(v >> 18) & 0x3F];
    out += kAlphabet[(v >> 12) & 0x3F];
    out += kAlphabet[(v >> 6) & 0x3F];
    out += '=';
  }
  return out;
}

std::string encode(std::string_view bytes) {
  return encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace tallowmere::base64
