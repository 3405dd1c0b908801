/*
 * Reads package bytes at a caller-given offset, from memory or through a descriptor, keeping no
 * position between calls.
 */
#include "services/updater/common/package_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace tallowmere::updater {

UpdateResult<std::size_t> PackageSource::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
  if (!in_file()) {
    // Handling the end first keeps the subtraction below from wrapping: with 10 bytes held, offset
    // 8 and room for 4, 2 are copied.
    if (offset >= bytes_.size()) return std::size_t{0};
    const std::size_t count = std::min<std::size_t>(buffer.size(), bytes_.size() - offset);
    std::memcpy(buffer.data(), bytes_.data() + offset, count);
    return count;
  }
  for (;;) {
    ssize_t got = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) {
      int error = errno;
      return update_fail(UpdateErrorKind::IoFailure, std::system_category().message(error), error);
    }
  }
}

}  // namespace tallowmere::updater
