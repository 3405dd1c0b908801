// minisign public keys and signature files (Ed25519), and their verification.
//
// Public-key text:   "untrusted comment: ..." line, then the Base64 of
//                    "Ed" || key id (8 bytes) || Ed25519 public key (32 bytes).
// Signature file:    "untrusted comment: ..." line; the Base64 of
//                    algorithm (2 bytes) || key id (8) || signature (64);
//                    "trusted comment: <text>" line; the Base64 of the global
//                    signature (64 bytes) over signature || <text>.
// The algorithm "Ed" (legacy) signs the message itself, "ED" (pre-hashed) signs
// its BLAKE2b-512 hash. Lines end in "\n" (a "\r" before it is tolerated); a
// single final line break is optional, any further non-empty line is refused.
//
// Which failure gives which text:
//   kInvalidEncoding    a missing or mislabelled comment line, a key or
//                       signature line that is not Base64 or has the wrong
//                       length, trailing content
//   kUnexpectedAlgorithm the public key's algorithm is not "Ed"
//   kUnsupportedAlgorithm the signature's algorithm is neither "Ed" nor "ED"
//   kDifferentKey       the key ids of signature and public key differ
//   kVerificationFailed the signature or the global signature does not verify
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tallowmere::minisign {

inline constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr const char* kVerificationFailed = "The signature verification failed";
inline constexpr const char* kUnexpectedAlgorithm = "Unexpected signature algorithm";
inline constexpr const char* kDifferentKey = "The signature was created with a different key than the one provided";
inline constexpr const char* kUnsupportedAlgorithm = "This signature algorithm is not supported by this implementation";

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class SignatureAlgorithm {
  Legacy,     // "Ed": the signature covers the message bytes
  Prehashed,  // "ED": the signature covers BLAKE2b-512 of the message
};

struct Signature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

Result<PublicKey> parse_public_key(std::string_view text);
Result<Signature> parse_signature(std::string_view text);

// Checks the key id, the signature over the message (one pass over it) and the
// global signature over the signature and the trusted comment.
Status verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> message);

// The BLAKE2b-512 hash that a pre-hashed signature covers, taken over the
// message piece by piece, so that a message on disk never has to be in
// memory whole.
class MessageHash {
 public:
  MessageHash();
  void update(std::span<const std::uint8_t> piece);
  // The hash of every piece so far; the object is spent afterwards.
  std::array<std::uint8_t, 64> finish();

 private:
  // libsodium's crypto_generichash_state, kept opaque here.
  alignas(64) std::array<unsigned char, 384> state_;
};

// verify() for a pre-hashed signature whose message is known by its hash
// (MessageHash): the same checks in the same order, the same texts. A legacy
// signature covers the message itself and fails with kVerificationFailed.
Status verify_hashed(const PublicKey& key, const Signature& signature, const std::array<std::uint8_t, 64>& hash);

}  // namespace tallowmere::minisign
