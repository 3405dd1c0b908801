// The `verify` command of the release tool: checks a package against its
// minisign signature file and a minisign public-key file, through the same
// function the app runs on a downloaded update.
#pragma once

#include <filesystem>
#include <string>

#include "lib/result.h"

namespace tallowmere::release {

// Ok: the package is signed by the key. Error: the verifier's own text, or
// the reason a file could not be read.
Status verify_release(const std::filesystem::path& package, const std::filesystem::path& signature_file,
                      const std::filesystem::path& public_key_file);

}  // namespace tallowmere::release
