/*
 * Parses minisign keys and signatures and checks Ed25519 signatures through libsodium. Both
 * parsers split the text into lines, demand an exact line count and decode fixed-size Base64
 * fields. verify hashes the message first for a pre-hashed signature and goes on through
 * verify_hashed, while a legacy signature is checked over the message itself. Both paths end in
 * verify_global, so success needs the two signatures to hold, not just the first.
 */
#include "lib/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "lib/base64.h"

namespace tallowmere::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Splits text into lines at "\n", dropping one "\r" before each break. A single
// final line break ends the last line; it does not start an empty one.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // With no further line break, line already took the whole rest, and end + 1 would wrap to 0
    // and loop forever. For "a\n\n" the loop yields "a" and an empty line, so a second final break
    // raises the count that the parsers compare.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Decodes a Base64 line that must hold exactly N bytes.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> decode_exact(std::string_view line) {
  auto bytes = base64::decode(line);
  // The size is compared before the copy because std::copy would otherwise write past the end of
  // the fixed array.
  if (!bytes.ok() || bytes->size() != N) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool ensure_sodium() {
  // sodium_init returns 0 the first time, 1 when already initialised and -1 on failure, hence the
  // test for >= 0. The static runs it once and keeps the outcome for later calls.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() != 2 || !starts_with(lines[0], kUntrustedPrefix)) return fail(kInvalidEncoding);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, which gives the offsets 0, 2 and 10
  // used below.
  auto raw = decode_exact<42>(lines[1]);
  if (!raw) return fail(kInvalidEncoding);
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return fail(kUnexpectedAlgorithm);
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() != 4 || !starts_with(lines[0], kUntrustedPrefix) || !starts_with(lines[2], kTrustedPrefix)) {
    return fail(kInvalidEncoding);
  }
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  auto raw = decode_exact<74>(lines[1]);
  auto global = decode_exact<64>(lines[3]);
  if (!raw || !global) return fail(kInvalidEncoding);

  Signature sig;
  if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
    sig.algorithm = SignatureAlgorithm::Legacy;
  } else if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
    sig.algorithm = SignatureAlgorithm::Prehashed;
  } else {
    return fail(kUnsupportedAlgorithm);
  }
  std::copy_n(raw->begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, sig.signature.begin());
  // The comment is copied because lines only view the caller's text. It is kept byte for byte,
  // without prefix and line ending, since verify_global feeds exactly these bytes to the check.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  sig.global_signature = *global;
  return sig;
}

namespace {

// The global signature covers the signature and the trusted comment.
Status verify_global(const PublicKey& key, const Signature& signature) {
  // The signed bytes are the 64 signature bytes followed directly by the comment, with no
  // separator: a comment of 10 bytes gives a message of 74.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0) {
    return fail(kVerificationFailed);
  }
  return {};
}

}  // namespace

// The header reserves raw storage of this size and alignment so that it need not include sodium.h.
// If libsodium's state outgrows it, the build stops here instead of the casts below writing past
// state_.
static_assert(sizeof(crypto_generichash_state) <= 384 && alignof(crypto_generichash_state) <= 64);
static_assert(crypto_generichash_BYTES_MAX == 64);

MessageHash::MessageHash() {
  ensure_sodium();
  // A null key of length 0 selects plain, unkeyed hashing. The 64-byte output length is fixed here
  // and must match the digest size passed in finish.
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_.data()), nullptr, 0,
                          crypto_generichash_BYTES_MAX);
}

void MessageHash::update(std::span<const std::uint8_t> piece) {
  crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_.data()), piece.data(), piece.size());
}

std::array<std::uint8_t, 64> MessageHash::finish() {
  std::array<std::uint8_t, 64> digest{};
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_.data()), digest.data(), digest.size());
  return digest;
}

Status verify_hashed(const PublicKey& key, const Signature& signature, const std::array<std::uint8_t, 64>& hash) {
  if (!ensure_sodium()) return fail(kVerificationFailed);
  // Comparing the ids first lets a wrong key be reported as such; the signature check alone could
  // only say that verification failed.
  if (key.key_id != signature.key_id) return fail(kDifferentKey);
  if (signature.algorithm != SignatureAlgorithm::Prehashed) return fail(kVerificationFailed);
  if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) != 0) {
    return fail(kVerificationFailed);
  }
  return verify_global(key, signature);
}

Status verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> message) {
  if (!ensure_sodium()) return fail(kVerificationFailed);
  if (key.key_id != signature.key_id) return fail(kDifferentKey);

  if (signature.algorithm == SignatureAlgorithm::Prehashed) {
    MessageHash hash;
    hash.update(message);
    return verify_hashed(key, signature, hash.finish());
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(), key.key.data()) != 0) {
    return fail(kVerificationFailed);
  }
  return verify_global(key, signature);
}

}  // namespace tallowmere::minisign
