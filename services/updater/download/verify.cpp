/*
 * Checks a package against a minisign signature and public key, both supplied as Base64 text. Each
 * text passes through Base64 decoding, a UTF-8 check and minisign parsing before any package byte
 * is looked at. The package is then verified from memory or through its descriptor, and a failed
 * read is kept apart from a rejected signature.
 */
#include "services/updater/download/verify.h"

#include <fmt/format.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <climits>
#include <string>

#include "lib/base64.h"
#include "lib/diag.h"
#include "lib/minisign.h"
#include "lib/minisign_file.h"

namespace tallowmere::updater {
namespace {

// Asks ICU only for the converted length, with no output buffer, so nothing is stored. Empty input
// needs no room and ends in the success branch. The size guard comes first because ICU takes the
// length as int32_t.
bool is_utf8(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                &status);
  // Pre-flighting reports U_BUFFER_OVERFLOW_ERROR for valid input.
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

// Base64 text -> minisign text. `encoded` is quoted in the error: it is the
// text the user or the feed supplied, and it is plain ASCII once it decoded.
UpdateResult<std::string> decode_text(std::string_view encoded) {
  auto bytes = base64::decode(encoded);
  if (!bytes.ok()) return update_fail(UpdateErrorKind::BadBase64, bytes.error().message);
  if (!is_utf8(*bytes)) {
    return update_fail(UpdateErrorKind::SignatureNotText,
                       fmt::format("The text \"{}\" could not be decoded; check that it is valid Base64 and that it is "
                                   "the contents of the package's signature file as a string.",
                                   encoded));
  }
  return std::string(bytes->begin(), bytes->end());
}

Unexpected<UpdateError> rejected(const Error& error) {
  diag("updater: signature rejected: {}", error.message);
  return update_fail(UpdateErrorKind::SignatureRejected, error.message);
}

}  // namespace

UpdateResult<void> verify_package(std::span<const std::uint8_t> package, std::string_view signature_b64,
                                  std::string_view public_key_b64) {
  // Wrapping the span sends both overloads through the same checks.
  return verify_package(PackageSource::memory(package), signature_b64, public_key_b64);
}

UpdateResult<void> verify_package(const PackageSource& package, std::string_view signature_b64,
                                  std::string_view public_key_b64) {
  // The signature is decoded before the key, so when both texts are bad the signature's error is
  // the one returned.
  auto signature_text = decode_text(signature_b64);
  if (!signature_text.ok()) return fail(signature_text.error());
  auto key_text = decode_text(public_key_b64);
  if (!key_text.ok()) return fail(key_text.error());

  auto key = minisign::parse_public_key(*key_text);
  // A key that does not parse is also reported as SignatureRejected, not under a kind of its own.
  if (!key.ok()) return rejected(key.error());
  auto signature = minisign::parse_signature(*signature_text);
  if (!signature.ok()) return rejected(signature.error());
  // The source must be asked which kind it is: bytes() is empty for a file, so the in-memory check
  // would run over no data.
  auto checked = package.in_file() ? minisign::verify_file(*key, *signature, package.fd())
                                   : minisign::verify(*key, *signature, package.bytes());
  if (!checked.ok()) {
    // Only a failure to read the file carries a system error number.
    if (checked.error().code != 0) {
      return update_fail(UpdateErrorKind::IoFailure, checked.error().message, checked.error().code);
    }
    return rejected(checked.error());
  }
  return {};
}

}  // namespace tallowmere::updater
