/*
 * Turns a list of entries into one gzip-compressed tar held in a byte vector. libarchive hands the
 * compressed blocks to a callback that appends them to that vector, and a helper turns the
 * writer's error codes into exceptions. The small factories at the end build entries for the
 * caller's list, which is written in the order given.
 */
#include "tests/support/archive_builder.h"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace tallowmere::testing {
namespace {

// Returning the full length tells libarchive that the whole block was taken; a negative value
// would mean a failed write.
la_ssize_t append(struct archive*, void* client, const void* buffer, size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(client);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  out->insert(out->end(), bytes, bytes + length);
  return static_cast<la_ssize_t>(length);
}

// libarchive's codes fall as trouble grows: OK is 0, WARN -20, FAILED -25, FATAL -30. A warning
// therefore passes, and -25 or -30 throws.
void check(struct archive* a, int rc) {
  if (rc < ARCHIVE_WARN) throw std::runtime_error(std::string("archive writer: ") + archive_error_string(a));
}

}  // namespace

std::vector<std::uint8_t> make_tar_gz(const std::vector<TarEntry>& entries, TarFormat format) {
  std::vector<std::uint8_t> out;
  struct archive* a = archive_write_new();
  check(a, archive_write_add_filter_gzip(a));
  switch (format) {
    case TarFormat::Pax:
      check(a, archive_write_set_format_pax_restricted(a));
      break;
    case TarFormat::Gnu:
      check(a, archive_write_set_format_gnutar(a));
      break;
    case TarFormat::Ustar:
      check(a, archive_write_set_format_ustar(a));
      break;
  }
  check(a, archive_write_set_bytes_in_last_block(a, 1));  // no zero padding after the gzip stream
  check(a, archive_write_open(a, &out, nullptr, append, nullptr));
  for (const auto& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.perm);
    archive_entry_set_mtime(entry, e.mtime, 0);
    archive_entry_set_uid(entry, 0);
    archive_entry_set_gid(entry, 0);
    switch (e.kind) {
      case TarEntry::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The tar header stores the size ahead of the contents, so it must be set before the
        // header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case TarEntry::Kind::Dir:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case TarEntry::Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      case TarEntry::Kind::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.data.c_str());
        break;
      case TarEntry::Kind::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    check(a, archive_write_header(a, entry));
    // For links, `data` is the target and already went into the header, so only files write a
    // body.
    if (e.kind == TarEntry::Kind::File && !e.data.empty()) {
      // This call returns a byte count or a negative value, so a failure is mapped to a code that
      // makes check() throw.
      if (archive_write_data(a, e.data.data(), e.data.size()) < 0) check(a, ARCHIVE_FATAL);
    }
    archive_entry_free(entry);
  }
  // Closing writes the end of the tar and flushes gzip through append(), so `out` is complete only
  // after this.
  check(a, archive_write_close(a));
  archive_write_free(a);
  return out;
}

TarEntry file(std::string path, std::string data, mode_t perm, std::time_t mtime) {
  return {TarEntry::Kind::File, std::move(path), std::move(data), perm, mtime};
}
TarEntry dir(std::string path, mode_t perm, std::time_t mtime) {
  return {TarEntry::Kind::Dir, std::move(path), "", perm, mtime};
}
TarEntry symlink(std::string path, std::string target) {
  return {TarEntry::Kind::Symlink, std::move(path), std::move(target), 0777};
}
TarEntry hardlink(std::string path, std::string target) {
  return {TarEntry::Kind::Hardlink, std::move(path), std::move(target), 0644};
}

}  // namespace tallowmere::testing
