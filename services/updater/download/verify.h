// Proof that a downloaded update package is the maker's own: its minisign
// signature, checked against the compiled-in update public key.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "services/updater/common/package_source.h"
#include "services/updater/common/update_error.h"

namespace tallowmere::updater {

// signature_b64: the Base64 of the whole minisign signature file of the package.
// public_key_b64: the Base64 of a minisign public-key text.
// Errors: BadBase64 (the decoder's text), SignatureNotText (decoded bytes are not
// UTF-8), SignatureRejected (one of the minisign texts, see lib/minisign.h).
UpdateResult<void> verify_package(std::span<const std::uint8_t> package, std::string_view signature_b64,
                                  std::string_view public_key_b64);
// The same for a package in memory or in a file. A file is never read whole
// into memory (see lib/minisign_file.h); a failure to read it is IoFailure
// with the system's text.
UpdateResult<void> verify_package(const PackageSource& package, std::string_view signature_b64,
                                  std::string_view public_key_b64);

}  // namespace tallowmere::updater
