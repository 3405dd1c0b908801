/*
 * Turns a package into a run of decoded pieces that the caller pulls with next() until it gets an
 * empty one. The constructor looks at the first two bytes and picks the path: gzip data goes
 * through refill() and inflate, anything else is handed out as it is. Both paths share the read
 * offset and the error state, and stop() makes a failure permanent. The total in decoded_ is kept
 * in next() alone, so a limit applies to both paths alike.
 */
#include "services/updater/install/install_extract_stream.h"

#include <algorithm>
#include <array>

namespace tallowmere::updater {
namespace {

constexpr std::size_t kPieceSize = 64 * 1024;
constexpr std::size_t kInputPieceSize = 128 * 1024;

bool starts_with_gzip_magic(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

}  // namespace

PackageStream::PackageStream(std::span<const std::uint8_t> package) : PackageStream(PackageSource::memory(package)) {}

PackageStream::PackageStream(const PackageSource& source) : source_(source) {
  if (source_.in_file()) {
    std::array<std::uint8_t, 2> magic{};
    auto got = source_.read_at(0, magic);
    if (!got.ok()) {
      failed_ = true;
      error_ = Error(got.error().message, got.error().os_error);
      return;
    }
    gzip_ = starts_with_gzip_magic(std::span<const std::uint8_t>(magic.data(), *got));
    // Plain data is handed out straight from this buffer, so it gets the 64 KiB piece size; gzip
    // input is only fed to zlib and may be larger.
    input_.resize(gzip_ ? kInputPieceSize : kPieceSize);
  } else {
    gzip_ = starts_with_gzip_magic(source_.bytes());
  }
  if (!gzip_) return;
  piece_.resize(kPieceSize);
  if (!source_.in_file()) {
    // The whole package is in memory: zlib reads it in place.
    z_.next_in = const_cast<unsigned char*>(source_.bytes().data());
    z_.avail_in = static_cast<uInt>(source_.bytes().size());
    // Nothing is left to read, so refill() reports the end as soon as zlib has used up avail_in.
    source_done_ = true;
  }
  zlib_ready_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;  // 16: gzip wrapper, trailer checked
}

PackageStream::~PackageStream() {
  if (zlib_ready_) inflateEnd(&z_);
}

// The end is counted from the start of the stream, not from the current position.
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
  auto decoded = gzip_ ? next_gzip() : next_plain();
  if (!decoded.ok()) return decoded;
  std::span<const std::uint8_t> piece = *decoded;
  if (piece.empty()) {
    ended_ = true;
    return piece;
  }
  decoded_ += piece.size();
  // Reaching the limit exactly is allowed; a piece that crosses it is withheld whole. With a limit
  // of 100000, the first 65536 bytes pass and a second full piece, making 131072, fails.
  if (decoded_ > limit_) return stop(limit_message_);
  return piece;
}

Result<std::span<const std::uint8_t>> PackageStream::next_plain() {
  if (!source_.in_file()) {
    const auto bytes = source_.bytes();
    const std::size_t size = std::min<std::size_t>(kPieceSize, bytes.size() - read_offset_);
    auto piece = bytes.subspan(read_offset_, size);
    read_offset_ += size;
    return piece;
  }
  auto got = source_.read_at(read_offset_, input_);
  if (!got.ok()) return stop(got.error().message);
  read_offset_ += *got;
  return std::span<const std::uint8_t>(input_.data(), *got);
}

Result<bool> PackageStream::refill() {
  if (z_.avail_in != 0) return true;
  if (source_done_) return false;
  auto got = source_.read_at(read_offset_, input_);
  if (!got.ok()) return fail(Error(got.error().message, got.error().os_error));
  if (*got == 0) {
    source_done_ = true;
    return false;
  }
  read_offset_ += *got;
  z_.next_in = input_.data();
  z_.avail_in = static_cast<uInt>(*got);
  return true;
}

// One piece of at most 64 KiB; empty once the last member has ended. Members
// follow one another until the input is used up; the input ending inside a
// member, or bytes after a member that are not another member, are damage.
Result<std::span<const std::uint8_t>> PackageStream::next_gzip() {
  if (!zlib_ready_) return stop("out of memory");
  z_.next_out = piece_.data();
  z_.avail_out = static_cast<uInt>(piece_.size());
  // Filling goes on across member ends, so an empty member does not yield an empty piece, which
  // next() would take for the end of the stream.
  while (z_.avail_out != 0 && !input_done_) {
    auto more = refill();
    if (!more.ok()) return stop(more.error().message);
    int rc = inflate(&z_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      auto after = refill();
      if (!after.ok()) return stop(after.error().message);
      if (!*after) {
        input_done_ = true;
      } else if (inflateReset(&z_) != Z_OK) {  // another member follows
        return stop("damaged gzip data: invalid data");
      }
      continue;
    }
    // Z_OK with output space left, no input and a finished source means that the data stops inside
    // a member.
    if (rc == Z_OK && (z_.avail_out == 0 || z_.avail_in != 0 || !source_done_)) continue;
    if (rc == Z_OK || rc == Z_BUF_ERROR) return stop("damaged gzip data: unexpected end of data");
    return stop(std::string("damaged gzip data: ") + (z_.msg != nullptr ? z_.msg : "invalid data"));
  }
  return std::span<const std::uint8_t>(piece_.data(), piece_.size() - z_.avail_out);
}

}  // namespace tallowmere::updater
