// minisign verification of a message held in a file, without reading the file
// into memory: a pre-hashed signature (minisign's default) hashes the file
// piece by piece; a legacy one, whose Ed25519 check needs the message whole,
// maps the file read-only for the length of the check (its pages then come
// from the page cache and count towards the process's resident memory).
#pragma once

#include <cstddef>

#include "lib/minisign.h"

namespace tallowmere::minisign {

// The size of the pieces a pre-hashed check reads.
inline constexpr std::size_t kFilePieceBytes = std::size_t{1} << 20;

// verify() over the contents of the open file `fd`, from its first byte to its
// end. The file is read with pread (or mapped): its position is neither used
// nor moved, and the descriptor stays the caller's. The key ids are compared
// before the file is read. Errors: the texts of verify() with code 0; a file
// that cannot be read or mapped gives the system's text with the errno as code.
Status verify_file(const PublicKey& key, const Signature& signature, int fd);

}  // namespace tallowmere::minisign
