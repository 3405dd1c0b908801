/*
 * Unpacks a package held in memory in two passes. The first decodes the whole gzip stream and
 * throws the output away, so a damaged package is refused before anything is written. The second
 * runs on a thread of its own, whose working directory is the target: it reads one tar header
 * after another, drops the top directory from the names and hands each entry to libarchive's disk
 * writer. The worker leaves its outcome in a variable of extract_package, which reads it after the
 * join.
 */
#include "services/updater/install_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/diag.h"

namespace tallowmere::updater {
namespace {

// ARCHIVE_EXTRACT_PERM applies the entry's permission bits in full instead of passing them through
// the umask.
constexpr int kExtractFlags = ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                              ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_PERM |
                              ARCHIVE_EXTRACT_TIME;

struct ReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

Unexpected<UpdateError> io_fail(std::string message, int os_error = 0) {
  return update_fail(UpdateErrorKind::IoFailure, std::move(message), os_error);
}

std::string archive_message(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown archive error";
}

Unexpected<UpdateError> unpack_fail(std::string_view entry, const std::filesystem::path& target,
                                    std::string_view reason) {
  return io_fail(fmt::format("failed to unpack `{}` into `{}`: {}", entry, target.string(), reason));
}

// libarchive's gzip reader does not check the CRC and length in the gzip
// trailer, and stops reading once the tar end marker is seen, so a damaged
// deflate stream can unpack as files with wrong contents. The whole stream is
// decoded here first, member by member, and must end with matching trailers.
UpdateResult<void> check_gzip_stream(std::span<const std::uint8_t> package) {
  // Data without the two gzip magic bytes passes unchecked here and is left to the archive reader,
  // which also takes a plain tar.
  if (package.size() < 2 || package[0] != 0x1f || package[1] != 0x8b) return {};
  z_stream z{};
  // Adding 16 to the window bits selects the gzip wrapper, which makes inflate compare the
  // trailer's CRC and length itself.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return io_fail("out of memory");
  std::vector<unsigned char> sink(64 * 1024);
  z.next_in = const_cast<unsigned char*>(package.data());
  z.avail_in = static_cast<uInt>(package.size());
  int rc = Z_OK;
  for (;;) {
    z.next_out = sink.data();
    z.avail_out = static_cast<uInt>(sink.size());
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      // Bytes left after a member have to be another member; anything else makes the next inflate
      // call fail.
      if (z.avail_in == 0) break;
      rc = inflateReset(&z);  // another member follows
      if (rc != Z_OK) break;
      continue;
    }
    if (rc != Z_OK) break;
    // Room left in the output with no input remaining means the member cannot go on. If the output
    // was filled exactly, inflate may still hold data, so the loop runs again; with nothing held
    // back, that call returns Z_BUF_ERROR and ends in the same message.
    if (z.avail_in == 0 && z.avail_out != 0) {
      rc = Z_BUF_ERROR;  // the input ended inside a member
      break;
    }
  }
  std::string reason = z.msg != nullptr ? z.msg : rc == Z_BUF_ERROR ? "unexpected end of data" : "invalid data";
  inflateEnd(&z);
  if (rc == Z_STREAM_END) return {};
  return io_fail("damaged gzip data: " + reason);
}

// Extracts with the current directory being the target directory, so that
// every entry path handed to libarchive is relative and its check against
// absolute paths stays meaningful.
UpdateResult<void> extract_here(std::span<const std::uint8_t> package, const std::filesystem::path& target_dir) {
  std::unique_ptr<archive, ReadFree> reader(archive_read_new());
  std::unique_ptr<archive, WriteFree> writer(archive_write_disk_new());
  if (!reader || !writer) return io_fail("out of memory");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_write_disk_set_options(writer.get(), kExtractFlags);
  // libarchive reads straight from this memory, so the package has to outlive the reader.
  if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK) {
    return io_fail(archive_message(reader.get()));
  }

  mode_t root_mode = 0755;
  for (;;) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // A header that only raises a warning is still unpacked; the write further down accepts
    // nothing but ARCHIVE_OK.
    if (rc < ARCHIVE_WARN) return io_fail(archive_message(reader.get()));

    const char* raw_name = archive_entry_pathname(entry);
    std::string name = raw_name != nullptr ? raw_name : "";
    auto stripped = strip_top_component(name);
    if (!stripped.ok()) return unpack_fail(name, target_dir, stripped.error().message);

    const auto type = archive_entry_filetype(entry);
    const mode_t perm = archive_entry_perm(entry) & ~static_cast<mode_t>(S_ISUID | S_ISGID);
    // Nothing is left of the top directory's own entry, or of a file lying beside it. Only a
    // directory sets the root's mode; both are skipped.
    if (!stripped->has_value()) {
      if (type == AE_IFDIR) root_mode = perm;
      continue;
    }
    const std::string& relative = **stripped;
    const std::filesystem::path target = target_dir / relative;

    // A hard link names its target by archive path, so the target loses its top component too:
    // `app/lib/a` has to become `lib/a` to match the file already written. Symbolic link targets
    // stay as they are.
    const char* raw_link = archive_entry_hardlink(entry);
    if (raw_link != nullptr) {
      auto link = strip_top_component(raw_link);
      if (!link.ok()) return unpack_fail(name, target, "hard link target " + link.error().message);
      if (!link->has_value()) return unpack_fail(name, target, "hard link to the top directory");
      archive_entry_set_hardlink(entry, (*link)->c_str());
    } else if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      return unpack_fail(name, target, "unsupported entry type");
    }

    archive_entry_set_pathname(entry, relative.c_str());
    archive_entry_set_perm(entry, perm);
    // Writes the header and the data. An error of the disk writer is copied to the reader, which
    // is why the message is taken from there.
    if (archive_read_extract2(reader.get(), entry, writer.get()) != ARCHIVE_OK) {
      return unpack_fail(name, target, archive_message(reader.get()));
    }
  }
  // Directory permissions and times are applied here, after their contents.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) return io_fail(archive_message(writer.get()));
  // Comes last because a mode without write permission would keep the entries from being created.
  // It runs after the chdir into the target, so target_dir needs to be an absolute path.
  if (::chmod(target_dir.c_str(), root_mode) != 0) {
    int error = errno;
    return io_fail(std::system_category().message(error), error);
  }
  return {};
}

}  // namespace

// Example: `./app//bin/tool` gives the parts `app`, `bin` and `tool`, and so `bin/tool`; `app/`
// has one part and gives nothing. A `..` is refused wherever it stands, not resolved.
Result<std::optional<std::string>> strip_top_component(std::string_view archive_path) {
  if (archive_path.empty()) return fail("empty path");
  if (archive_path.front() == '/') return fail("absolute path");
  std::vector<std::string_view> parts;
  while (!archive_path.empty()) {
    std::size_t slash = archive_path.find('/');
    std::string_view part = archive_path.substr(0, slash);
    if (part == "..") return fail("path component `..`");
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    archive_path.remove_prefix(slash + 1);
  }
  if (parts.size() <= 1) return std::optional<std::string>();
  std::string rest(parts[1]);
  for (std::size_t i = 2; i < parts.size(); ++i) {
    rest += '/';
    rest += parts[i];
  }
  return std::optional<std::string>(std::move(rest));
}

UpdateResult<void> extract_package(std::span<const std::uint8_t> package, const std::filesystem::path& target_dir) {
  if (auto intact = check_gzip_stream(package); !intact.ok()) {
    diag("updater: extraction failed: {}", intact.error().message);
    return intact;
  }
  // The working directory is per process; a thread of our own that stops
  // sharing it (unshare CLONE_FS) can change it without affecting the others.
  UpdateResult<void> result;
  // Starting a thread can throw std::system_error; it is turned into an ordinary IoFailure here.
  try {
    std::thread worker([&] {
      // The order matters: a chdir before unshare would move the working directory of the whole
      // process.
      if (::unshare(CLONE_FS) != 0 || ::chdir(target_dir.c_str()) != 0) {
        int error = errno;
        result = io_fail(std::system_category().message(error), error);
        return;
      }
      result = extract_here(package, target_dir);
    });
    // The worker uses this function's variables by reference, so the join has to come before
    // `result` is read or the function returns.
    worker.join();
  } catch (const std::system_error& error) {
    return io_fail(error.code().message(), error.code().value());
  }
  if (!result.ok()) diag("updater: extraction failed: {}", result.error().message);
  return result;
}

}  // namespace tallowmere::updater
