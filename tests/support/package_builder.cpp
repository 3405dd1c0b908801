/*
 * Packs path and contents pairs, in the order given, into a gzip-compressed tar inside a
 * preallocated buffer. Failures in opening, writing or closing give an empty vector instead of an
 * exception.
 */
#include "tests/support/package_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>

namespace tallowmere::reliability {

std::vector<std::uint8_t> make_package(const std::vector<std::pair<std::string, std::string>>& entries) {
  // 4 << 20 is 4,194,304 bytes, the ceiling for the compressed package; libarchive reports an
  // error when the buffer is full.
  std::vector<std::uint8_t> out(4 << 20);
  std::size_t used = 0;
  std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
  archive_write_set_format_pax_restricted(writer.get());
  archive_write_add_filter_gzip(writer.get());
  archive_write_set_bytes_in_last_block(writer.get(), 1);
  if (archive_write_open_memory(writer.get(), out.data(), out.size(), &used) != ARCHIVE_OK) return {};
  for (const auto& [path, data] : entries) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), path.c_str());
    archive_entry_set_mtime(entry.get(), 1'600'000'000, 0);
    // "lib/" becomes a folder with mode 0755, "lib/a.txt" a file with 0644. The empty test comes
    // first because back() on an empty string is undefined.
    if (!path.empty() && path.back() == '/') {
      archive_entry_set_filetype(entry.get(), AE_IFDIR);
      archive_entry_set_perm(entry.get(), 0755);
    } else {
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_perm(entry.get(), 0644);
      archive_entry_set_size(entry.get(), static_cast<la_int64_t>(data.size()));
    }
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) return {};
    if (!data.empty() && archive_write_data(writer.get(), data.data(), data.size()) < 0) return {};
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) return {};
  // `used` is final only after the close has flushed gzip, so the unused tail is cut off here and
  // not earlier.
  out.resize(used);
  return out;
}

}  // namespace tallowmere::reliability
