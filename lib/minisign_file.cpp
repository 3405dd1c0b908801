/*
 * Verifies a signature over the contents of an open descriptor without moving its file position.
 * verify_file compares the key ids, then picks the way by algorithm: pre-hashed signatures stream
 * the file through MessageHash in a loop, legacy ones map it and pass the whole span to verify.
 * System errors carry their errno as code, which tells them apart from failed checks.
 */
#include "lib/minisign_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace tallowmere::minisign {
namespace {

Status system_fail(int error) { return fail(std::system_category().message(error), error); }

Status verify_prehashed_file(const PublicKey& key, const Signature& signature, int fd) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint: larger read-ahead
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kFilePieceBytes);
  MessageHash hash;
  for (off_t offset = 0;;) {
    ssize_t got = ::pread(fd, buffer.get(), kFilePieceBytes, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return system_fail(errno);
    }
    // Only a read of 0 bytes means the end. A short read is normal: offset moves by what was
    // actually got, so the next pread continues there without a gap or an overlap.
    if (got == 0) break;
    hash.update(std::span<const std::uint8_t>(buffer.get(), static_cast<std::size_t>(got)));
    offset += got;
  }
  return verify_hashed(key, signature, hash.finish());
}

// A read-only private mapping of a whole file, unmapped on the way out.
class Mapping {
 public:
  Mapping(void* address, std::size_t length) : address_(address), length_(length) {}
  ~Mapping() { ::munmap(address_, length_); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(address_), length_}; }

 private:
  void* address_;
  std::size_t length_;
};

Status verify_legacy_file(const PublicKey& key, const Signature& signature, int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return system_fail(errno);
  if (!S_ISREG(info.st_mode)) return system_fail(EINVAL);
  // mmap refuses a length of 0, so an empty file is checked as an empty message.
  if (info.st_size == 0) return verify(key, signature, {});  // nothing to map
  const auto length = static_cast<std::size_t>(info.st_size);
  void* address = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  if (address == MAP_FAILED) return system_fail(errno);
  // The mapping lives until verify has returned its result, so the span stays valid during the
  // whole check.
  Mapping mapping(address, length);
  ::madvise(address, length, MADV_SEQUENTIAL);
  return verify(key, signature, mapping.bytes());
}

}  // namespace

Status verify_file(const PublicKey& key, const Signature& signature, int fd) {
  if (key.key_id != signature.key_id) return fail(kDifferentKey);
  if (signature.algorithm == SignatureAlgorithm::Prehashed) return verify_prehashed_file(key, signature, fd);
  return verify_legacy_file(key, signature, fd);
}

}  // namespace tallowmere::minisign
