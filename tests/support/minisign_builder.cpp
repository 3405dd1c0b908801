/*
 * Makes Ed25519 key pairs and renders keys and signatures as minisign texts. A key is generated
 * first, sign() fills a SignatureParts from it, and text() joins those fields as they stand
 * without signing again, so a field changed in between goes into the file with the old signatures.
 */
#include "tests/support/minisign_builder.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "lib/base64.h"

namespace tallowmere::testing {
namespace {

std::string raw_b64(std::span<const std::uint8_t> data) { return base64::encode(data.data(), data.size()); }

std::array<std::uint8_t, 64> detached(std::span<const std::uint8_t> message, const std::array<std::uint8_t, 64>& sk) {
  std::array<std::uint8_t, 64> sig{};
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), sk.data());
  return sig;
}

}  // namespace

MinisignKey MinisignKey::generate() {
  // Must run before the other libsodium calls. It returns 1 when the library is already set up, so
  // only a negative result is a failure and repeated calls are fine.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  MinisignKey key;
  crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
  // The id is random, not derived from the key; sign() copies it so that a signature names its
  // key.
  randombytes_buf(key.key_id.data(), key.key_id.size());
  return key;
}

std::string MinisignKey::public_text(const std::string& algorithm) const {
  // The key line encodes 2 + 8 + 32 = 42 bytes with the normal two-letter algorithm: algorithm,
  // key id, public key.
  std::vector<std::uint8_t> raw(algorithm.begin(), algorithm.end());
  raw.insert(raw.end(), key_id.begin(), key_id.end());
  raw.insert(raw.end(), public_key.begin(), public_key.end());
  return "untrusted comment: minisign public key 0123456789ABCDEF\n" + raw_b64(raw) + "\n";
}

// Encodes the whole two-line text, so the key line inside ends up base64-encoded twice.
std::string MinisignKey::public_b64() const { return b64(public_text()); }

std::string SignatureParts::text() const {
  std::vector<std::uint8_t> raw(algorithm.begin(), algorithm.end());
  raw.insert(raw.end(), key_id.begin(), key_id.end());
  raw.insert(raw.end(), signature.begin(), signature.end());
  return "untrusted comment: signature from minisign secret key\n" + raw_b64(raw) +
         "\ntrusted comment: " + trusted_comment + "\n" + raw_b64(global_signature) + "\n";
}

SignatureParts sign(const MinisignKey& key, std::span<const std::uint8_t> message, bool prehashed,
                    const std::string& trusted_comment) {
  SignatureParts parts;
  parts.algorithm = prehashed ? "ED" : "Ed";
  parts.key_id = key.key_id;
  parts.trusted_comment = trusted_comment;
  if (prehashed) {
    std::array<std::uint8_t, 64> digest{};
    // An unkeyed BLAKE2b hash; the 64-byte buffer is what selects the 512-bit output.
    crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
    parts.signature = detached(digest, key.secret_key);
  } else {
    parts.signature = detached(message, key.secret_key);
  }
  // The global signature covers the 64 signature bytes followed by the comment text without its
  // "trusted comment: " label. The default comment has 39 characters, so 103 bytes are signed.
  std::vector<std::uint8_t> global(parts.signature.begin(), parts.signature.end());
  global.insert(global.end(), trusted_comment.begin(), trusted_comment.end());
  parts.global_signature = detached(global, key.secret_key);
  return parts;
}

std::string b64(const std::string& text) { return base64::encode(text); }

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace tallowmere::testing
