// Builds minisign public-key texts and signature files in tests, from keys
// made with libsodium on the spot.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tallowmere::testing {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};

  static MinisignKey generate();
  // "untrusted comment: ..." then the key line; `algorithm` is normally "Ed".
  std::string public_text(const std::string& algorithm = "Ed") const;
  std::string public_b64() const;
};

struct SignatureParts {
  std::string algorithm;  // "Ed" legacy, "ED" pre-hashed
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};

  // The signature file, lines ending in "\n".
  std::string text() const;
};

// Signs the message the minisign way (pre-hashed with BLAKE2b-512 or legacy).
SignatureParts sign(const MinisignKey& key, std::span<const std::uint8_t> message, bool prehashed,
                    const std::string& trusted_comment = "timestamp:1700000000\tfile:update.tar.gz");

std::string b64(const std::string& text);
std::vector<std::uint8_t> bytes(const std::string& text);

}  // namespace tallowmere::testing
