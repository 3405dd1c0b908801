// minisign public-key and signature files. The input is read both as a
// public-key text and as a signature file. An accepted key or signature must
// re-parse from its canonical text to the same value; every refusal carries one
// of the documented texts; verifying a fixed message with an accepted key and
// signature never succeeds by accident (the fuzzer cannot forge Ed25519) and
// fails with one of the documented texts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "lib/base64.h"
#include "lib/minisign.h"

namespace ms = tallowmere::minisign;

namespace {

bool is_known_text(const std::string& text) {
  return text == ms::kInvalidEncoding || text == ms::kVerificationFailed || text == ms::kUnexpectedAlgorithm ||
         text == ms::kDifferentKey || text == ms::kUnsupportedAlgorithm;
}

template <std::size_t N>
void append(std::string& out, const std::array<std::uint8_t, N>& bytes) {
  out.append(reinterpret_cast<const char*>(bytes.data()), N);
}

std::string canonical_key(const ms::PublicKey& key) {
  std::string raw = "Ed";
  append(raw, key.key_id);
  append(raw, key.key);
  return "untrusted comment: k\n" + tallowmere::base64::encode(raw) + "\n";
}

std::string canonical_signature(const ms::Signature& sig) {
  std::string raw = sig.algorithm == ms::SignatureAlgorithm::Legacy ? "Ed" : "ED";
  append(raw, sig.key_id);
  append(raw, sig.signature);
  std::string global;
  append(global, sig.global_signature);
  // A reader drops one "\r" before each line break, so a comment that ends in
  // "\r" is only carried whole by CRLF line ends.
  const std::string eol = !sig.trusted_comment.empty() && sig.trusted_comment.back() == '\r' ? "\r\n" : "\n";
  return "untrusted comment: s" + eol + tallowmere::base64::encode(raw) + eol +
         "trusted comment: " + sig.trusted_comment + eol + tallowmere::base64::encode(global) + eol;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  auto key = ms::parse_public_key(input);
  if (key.ok()) {
    auto again = ms::parse_public_key(canonical_key(*key));
    TM_FUZZ_CHECK(again.ok());
    TM_FUZZ_CHECK(again->key_id == key->key_id && again->key == key->key);
  } else {
    TM_FUZZ_CHECK(is_known_text(key.error().text()));
  }

  auto sig = ms::parse_signature(input);
  if (sig.ok()) {
    TM_FUZZ_CHECK(sig->trusted_comment.find('\n') == std::string::npos);
    auto again = ms::parse_signature(canonical_signature(*sig));
    TM_FUZZ_CHECK(again.ok());
    TM_FUZZ_CHECK(again->algorithm == sig->algorithm && again->key_id == sig->key_id &&
                  again->signature == sig->signature && again->trusted_comment == sig->trusted_comment &&
                  again->global_signature == sig->global_signature);

    // The key that signature names, with an arbitrary public key: the check
    // reaches the Ed25519 verification and must refuse.
    ms::PublicKey named;
    named.key_id = sig->key_id;
    named.key.fill(0x5a);
    static const std::uint8_t message[] = {'u', 'p', 'd', 'a', 't', 'e'};
    auto verified = ms::verify(named, *sig, message);
    TM_FUZZ_CHECK(!verified.ok());
    TM_FUZZ_CHECK(is_known_text(verified.error().text()));
    if (key.ok()) {
      auto with_input_key = ms::verify(*key, *sig, std::span<const std::uint8_t>(data, size));
      if (!with_input_key.ok()) TM_FUZZ_CHECK(is_known_text(with_input_key.error().text()));
    }
  } else {
    TM_FUZZ_CHECK(is_known_text(sig.error().text()));
  }
  return 0;
}
