// Where the bytes of an update package are read from: a buffer in memory, or
// an open file (the downloaded package, see package_file.h). A file is read
// with pread from its first byte, so its position is neither used nor moved,
// and the descriptor stays its owner's.
#pragma once

#include <cstdint>
#include <span>

#include "services/updater/common/update_error.h"

namespace tallowmere::updater {

class PackageSource {
 public:
  static PackageSource memory(std::span<const std::uint8_t> bytes) { return PackageSource(bytes, -1); }
  static PackageSource file(int fd) { return PackageSource({}, fd); }

  bool in_file() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The bytes of a source in memory; empty for a file.
  std::span<const std::uint8_t> bytes() const { return bytes_; }

  // Copies up to buffer.size() bytes from `offset` on into `buffer`; gives the
  // count, 0 at the end. Errors: IoFailure with the system's text and errno.
  UpdateResult<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const;

 private:
  PackageSource(std::span<const std::uint8_t> bytes, int fd) : bytes_(bytes), fd_(fd) {}
  std::span<const std::uint8_t> bytes_;
  int fd_ = -1;
};

}  // namespace tallowmere::updater
