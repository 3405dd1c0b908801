#include "services/updater/install/install_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/diag.h"
#include "services/updater/install/install_extract_stream.h"

namespace tallowmere::updater {
namespace {

constexpr int kExtractFlags = ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                              ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME;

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

std::string describe_bytes(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  if (bytes != 0 && bytes % (kKiB * kKiB * kKiB) == 0) return fmt::format("{} GiB", bytes / (kKiB * kKiB * kKiB));
  if (bytes != 0 && bytes % (kKiB * kKiB) == 0) return fmt::format("{} MiB", bytes / (kKiB * kKiB));
  if (bytes != 0 && bytes % kKiB == 0) return fmt::format("{} KiB", bytes / kKiB);
  return fmt::format("{} bytes", bytes);
}

std::string too_much_file_data(const ExtractLimits& limits) {
  return fmt::format("package too large: more than {} of file data", describe_bytes(limits.max_file_bytes));
}

std::string too_much_other_data(const ExtractLimits& limits) {
  return fmt::format("package too large: more than {} of data outside its files",
                     describe_bytes(limits.max_other_bytes));
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// libarchive reads the tar stream from here rather than through its own gzip
// reader, which checks neither the CRC nor the length in the gzip trailer.
la_ssize_t read_piece(archive* a, void* client, const void** buffer) {
  auto piece = static_cast<PackageStream*>(client)->next();
  if (!piece.ok()) {
    archive_set_error(a, EIO, "%s", piece.error().message.c_str());
    return ARCHIVE_FATAL;
  }
  *buffer = piece->data();
  return static_cast<la_ssize_t>(piece->size());
}

// Bytes of the decoded stream the tar reader has used up so far.
std::uint64_t consumed_bytes(archive* reader) {
  return static_cast<std::uint64_t>(std::max<la_int64_t>(archive_filter_bytes(reader, 0), 0));
}

// What one archive entry becomes below the target directory.
struct EntryPlan {
  std::string name;                     // the path in the archive
  std::optional<std::string> relative;  // nothing: the top directory itself
  std::optional<std::string> hardlink;  // the link target, relative to the target directory
  mode_t type = 0;
  mode_t perm = 0;  // without setuid and setgid
  std::uint64_t size = 0;
};

// Refuses paths that leave the target directory and entry types other than
// files, directories, symbolic links and hard links.
UpdateResult<EntryPlan> plan_entry(archive_entry* entry, const std::filesystem::path& target_dir) {
  EntryPlan plan;
  const char* raw_name = archive_entry_pathname(entry);
  plan.name = raw_name != nullptr ? raw_name : "";
  auto stripped = strip_top_component(plan.name);
  if (!stripped.ok()) return unpack_fail(plan.name, target_dir, stripped.error().message);
  plan.relative = std::move(*stripped);
  plan.type = archive_entry_filetype(entry);
  plan.perm = archive_entry_perm(entry) & ~static_cast<mode_t>(S_ISUID | S_ISGID);
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
    plan.size = static_cast<std::uint64_t>(archive_entry_size(entry));
  }
  if (!plan.relative) return plan;

  const std::filesystem::path target = target_dir / *plan.relative;
  const char* raw_link = archive_entry_hardlink(entry);
  if (raw_link != nullptr) {
    auto link = strip_top_component(raw_link);
    if (!link.ok()) return unpack_fail(plan.name, target, "hard link target " + link.error().message);
    if (!link->has_value()) return unpack_fail(plan.name, target, "hard link to the top directory");
    plan.hardlink = std::move(*link);
  } else if (plan.type != AE_IFREG && plan.type != AE_IFDIR && plan.type != AE_IFLNK) {
    return unpack_fail(plan.name, target, "unsupported entry type");
  }
  return plan;
}

// Entries seen so far, against the limits.
struct Tally {
  std::uint64_t entries = 0;
  std::uint64_t file_bytes = 0;
};

UpdateResult<void> count_entry(const EntryPlan& plan, const ExtractLimits& limits, Tally& tally) {
  if (++tally.entries > limits.max_entries) {
    return io_fail(fmt::format("package has more than {} entries", limits.max_entries));
  }
  if (plan.size > limits.max_file_bytes) {
    return io_fail(fmt::format("{} (`{}` alone declares {} bytes)", too_much_file_data(limits), plan.name, plan.size));
  }
  tally.file_bytes += plan.size;  // both at most max_file_bytes here: no overflow
  if (tally.file_bytes > limits.max_file_bytes) return io_fail(too_much_file_data(limits));
  return {};
}

// Does something with one entry: skips its data, or writes it.
using EntryAction = std::function<UpdateResult<void>(archive* reader, archive_entry* entry, const EntryPlan& plan)>;

// Reads the package entry by entry; each is planned and counted before `act`
// sees it. The decoded stream may run at most `max_other_bytes` beyond the
// data of the entry at hand, and beyond the archive's end marker. With
// `to_the_end` the stream is decoded to its very end after the end marker, so
// that every gzip trailer is checked.
UpdateResult<void> walk_package(const PackageSource& package, const std::filesystem::path& target_dir,
                                const ExtractLimits& limits, bool to_the_end, const EntryAction& act) {
  PackageStream stream(package);
  const std::string other_message = too_much_other_data(limits);
  stream.set_limit(limits.max_other_bytes, other_message);

  std::unique_ptr<archive, ReadFree> reader(archive_read_new());
  if (!reader) return io_fail("out of memory");
  archive_read_support_format_tar(reader.get());
  // When the stream stopped the reader, its own text says more than the
  // reader's account of a failed read.
  auto reader_fail = [&](archive* a) -> Unexpected<UpdateError> {
    if (const Error* error = stream.error()) return io_fail(error->message);
    return io_fail(archive_message(a));
  };
  if (archive_read_open(reader.get(), &stream, nullptr, read_piece, nullptr) != ARCHIVE_OK) {
    return reader_fail(reader.get());
  }

  Tally tally;
  for (;;) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return reader_fail(reader.get());

    auto plan = plan_entry(entry, target_dir);
    if (!plan.ok()) return fail(plan.error());
    if (auto counted = count_entry(*plan, limits, tally); !counted.ok()) return counted;
    // What the reader has used so far (up to this header at the latest), the
    // entry's data with its padding, then room for the next entry's headers.
    const std::uint64_t data_end = saturating_add(consumed_bytes(reader.get()), plan->size + 511);
    stream.set_limit(saturating_add(data_end, limits.max_other_bytes), other_message);

    if (auto done = act(reader.get(), entry, *plan); !done.ok()) {
      if (const Error* error = stream.error()) return io_fail(error->message);
      return done;
    }
  }
  if (!to_the_end) return {};
  stream.set_limit(saturating_add(consumed_bytes(reader.get()), limits.max_other_bytes), other_message);
  for (;;) {
    auto piece = stream.next();
    if (!piece.ok()) return io_fail(piece.error().message);
    if (piece->empty()) return {};
  }
}

// Reads the whole package, writing nothing.
UpdateResult<void> check_package(const PackageSource& package, const std::filesystem::path& target_dir,
                                 const ExtractLimits& limits) {
  return walk_package(package, target_dir, limits, true,
                      [](archive* reader, archive_entry*, const EntryPlan&) -> UpdateResult<void> {
                        if (archive_read_data_skip(reader) != ARCHIVE_OK) return io_fail(archive_message(reader));
                        return {};
                      });
}

// Extracts with the current directory being the target directory, so that
// every entry path handed to libarchive is relative and its check against
// absolute paths stays meaningful.
UpdateResult<void> extract_here(const PackageSource& package, const std::filesystem::path& target_dir,
                                const ExtractLimits& limits) {
  std::unique_ptr<archive, WriteFree> writer(archive_write_disk_new());
  if (!writer) return io_fail("out of memory");
  archive_write_disk_set_options(writer.get(), kExtractFlags);

  mode_t root_mode = 0755;
  auto write_entry = [&](archive* reader, archive_entry* entry, const EntryPlan& plan) -> UpdateResult<void> {
    if (!plan.relative) {
      if (plan.type == AE_IFDIR) root_mode = plan.perm;
      return {};
    }
    if (plan.hardlink) archive_entry_set_hardlink(entry, plan.hardlink->c_str());
    archive_entry_set_pathname(entry, plan.relative->c_str());
    archive_entry_set_perm(entry, plan.perm);
    if (archive_read_extract2(reader, entry, writer.get()) != ARCHIVE_OK) {
      return unpack_fail(plan.name, target_dir / *plan.relative, archive_message(reader));
    }
    return {};
  };
  if (auto walked = walk_package(package, target_dir, limits, false, write_entry); !walked.ok()) return walked;

  // Directory permissions and times are applied here, after their contents.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) return io_fail(archive_message(writer.get()));
  if (::chmod(target_dir.c_str(), root_mode) != 0) {
    int error = errno;
    return io_fail(std::system_category().message(error), error);
  }
  return {};
}

}  // namespace

const char* const kNotGzip = "the package is not a gzip-compressed tar archive";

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

bool is_gzip(std::span<const std::uint8_t> package) {
  return package.size() >= 2 && package[0] == 0x1f && package[1] == 0x8b;
}

UpdateResult<void> extract_package(std::span<const std::uint8_t> package, const std::filesystem::path& target_dir,
                                   const ExtractLimits& limits) {
  return extract_package(PackageSource::memory(package), target_dir, limits);
}

UpdateResult<void> extract_package(const PackageSource& package, const std::filesystem::path& target_dir,
                                   const ExtractLimits& limits) {
  // An update package is a gzip-compressed tar archive and nothing else.
  std::array<std::uint8_t, 2> magic{};
  auto start = package.read_at(0, magic);
  if (!start.ok()) return fail(start.error());
  if (!is_gzip(std::span<const std::uint8_t>(magic.data(), *start))) return io_fail(kNotGzip);
  // Nothing is written before the whole package has been read once: a damaged
  // stream, a package beyond the limits or a path leaving the target directory
  // ends here with the target directory as it was.
  if (auto checked = check_package(package, target_dir, limits); !checked.ok()) {
    diag("updater: package refused: {}", checked.error().message);
    return checked;
  }
  // The working directory is per process; a thread of our own that stops
  // sharing it (unshare CLONE_FS) can change it without affecting the others.
  UpdateResult<void> result;
  try {
    std::thread worker([&] {
      if (::unshare(CLONE_FS) != 0 || ::chdir(target_dir.c_str()) != 0) {
        int error = errno;
        result = io_fail(std::system_category().message(error), error);
        return;
      }
      result = extract_here(package, target_dir, limits);
    });
    worker.join();
  } catch (const std::system_error& error) {
    return io_fail(error.code().message(), error.code().value());
  }
  if (!result.ok()) diag("updater: extraction failed: {}", result.error().message);
  return result;
}

}  // namespace tallowmere::updater
