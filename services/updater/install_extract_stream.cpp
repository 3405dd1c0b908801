#include "services/updater/install_extract_stream.h"

#include <algorithm>

namespace tallowmere::updater {
namespace {

constexpr std::size_t kPieceSize = 64 * 1024;

}  // namespace

PackageStream::PackageStream(std::span<const std::uint8_t> package)
    : package_(package), gzip_(package.size() >= 2 && package[0] == 0x1f && package[1] == 0x8b) {
  if (!gzip_) return;
  piece_.resize(kPieceSize);
  z_.next_in = const_cast<unsigned char*>(package_.data());
  z_.avail_in = static_cast<uInt>(package_.size());
  zlib_ready_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;  // 16: gzip wrapper, trailer checked
}

PackageStream::~PackageStream() {
  if (zlib_ready_) inflateEnd(&z_);
}

void PackageStream::set_limit(std::uint64_t end, std::string message) {
  limit_ = end;
  limit_message_ = std::move(message);
}

Result<std::span<const std::uint8_t>> PackageStream::stop(std::string message) {
  if (!failed_) error_ = Error(std::move(message));
  failed_ = true;
  return fail(error_);
}

Result<std::span<const std::uint8_t>> PackageStream::next() {
  if (failed_) return fail(error_);
  if (ended_) return std::span<const std::uint8_t>();
  std::span<const std::uint8_t> piece;
  if (gzip_) {
    auto decoded = next_gzip();
    if (!decoded.ok()) return decoded;
    piece = *decoded;
  } else {
    std::size_t size = std::min(kPieceSize, package_.size() - plain_offset_);
    piece = package_.subspan(plain_offset_, size);
    plain_offset_ += size;
  }
  if (piece.empty()) {
    ended_ = true;
    return piece;
  }
  decoded_ += piece.size();
  if (decoded_ > limit_) return stop(limit_message_);
  return piece;
}

// One piece of at most 64 KiB; empty once the last member has ended. Members
// follow one another until the input is used up; the input ending inside a
// member, or bytes after a member that are not another member, are damage.
Result<std::span<const std::uint8_t>> PackageStream::next_gzip() {
  if (!zlib_ready_) return stop("out of memory");
  z_.next_out = piece_.data();
  z_.avail_out = static_cast<uInt>(piece_.size());
  while (z_.avail_out != 0 && !input_done_) {
    int rc = inflate(&z_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      if (z_.avail_in == 0) {
        input_done_ = true;
      } else if (inflateReset(&z_) != Z_OK) {  // another member follows
        return stop("damaged gzip data: invalid data");
      }
      continue;
    }
    if (rc == Z_OK && (z_.avail_out == 0 || z_.avail_in != 0)) continue;
    if (rc == Z_OK || rc == Z_BUF_ERROR) return stop("damaged gzip data: unexpected end of data");
    return stop(std::string("damaged gzip data: ") + (z_.msg != nullptr ? z_.msg : "invalid data"));
  }
  return std::span<const std::uint8_t>(piece_.data(), piece_.size() - z_.avail_out);
}

}  // namespace tallowmere::updater
