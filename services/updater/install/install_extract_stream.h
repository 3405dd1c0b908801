// The decoded bytes of an update package, handed out piece by piece so that
// no more than one 64 KiB piece is ever held in memory: the gzip members one
// after the other, each checked against the CRC and length of its trailer, or
// the package bytes themselves when the package is not gzip-compressed. A
// package in a file is read in pieces of 128 KiB, one at a time.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/result.h"
#include "services/updater/common/package_source.h"

namespace tallowmere::updater {

class PackageStream {
 public:
  explicit PackageStream(std::span<const std::uint8_t> package);
  explicit PackageStream(const PackageSource& source);
  ~PackageStream();
  PackageStream(const PackageStream&) = delete;
  PackageStream& operator=(const PackageStream&) = delete;

  // The next piece of decoded bytes; empty once the stream has ended. After
  // an error every further call gives that error again. Errors: "damaged gzip
  // data: <zlib's reason>", "out of memory", the limit's text, or the
  // system's text when the file cannot be read.
  Result<std::span<const std::uint8_t>> next();

  // Decoding past `end` bytes in total fails with `message`.
  void set_limit(std::uint64_t end, std::string message);

  std::uint64_t decoded() const { return decoded_; }
  // The error that stopped the stream, when one did.
  const Error* error() const { return failed_ ? &error_ : nullptr; }

 private:
  Result<std::span<const std::uint8_t>> stop(std::string message);
  Result<std::span<const std::uint8_t>> next_gzip();
  Result<std::span<const std::uint8_t>> next_plain();
  // Makes more input available to zlib when it has used up what it had;
  // false once the source has ended.
  Result<bool> refill();

  PackageSource source_;
  std::vector<std::uint8_t> input_;  // a file's current piece
  std::uint64_t read_offset_ = 0;    // of the file: bytes read so far
  bool source_done_ = false;         // every byte of the source has been handed to zlib
  bool gzip_ = false;
  bool zlib_ready_ = false;
  bool input_done_ = false;  // the last gzip member has ended
  bool ended_ = false;
  bool failed_ = false;
  z_stream z_{};
  std::vector<std::uint8_t> piece_;
  std::uint64_t decoded_ = 0;
  std::uint64_t limit_ = UINT64_MAX;
  std::string limit_message_;
  Error error_;
};

}  // namespace tallowmere::updater
