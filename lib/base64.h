// Base64 with the standard alphabet and required padding (RFC 4648, section 4).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace tallowmere::base64 {

// Decodes canonical Base64 in one linear pass. The checks run in this order and the
// first that fails gives the error (offsets are byte indices into the input):
//   1. a byte outside the alphabet that is not '='    -> "Invalid symbol {byte value}, offset {i}."
//   2. an '=' followed later by a non-'=' byte         -> "Invalid symbol 61, offset {i}." at that first '='
//   3. input length not a multiple of 4                 -> "Invalid input length: {length}"
//   4. more than two '=' at the end ("====", "Q===")    -> "Invalid padding"
//   5. the last symbol before the padding has bits set
//      that the padding says are unused ("QR==")        -> "Invalid last symbol {byte value}, offset {i}."
// The empty text decodes to no bytes.
Result<std::vector<std::uint8_t>> decode(std::string_view text);

std::string encode(const std::uint8_t* data, std::size_t size);
std::string encode(std::string_view bytes);

}  // namespace tallowmere::base64
