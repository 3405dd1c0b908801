/*
 * Replaces an installed bundle by a newer one from a package file, doing the work in a staging
 * folder beside it. install_as_root first judges the folders that lead to the bundle, then copies
 * the package and verifies, unpacks, assigns, checks and flushes it. Only then are the two folders
 * exchanged, so a failure before that point leaves the installed bundle in place. The staging
 * folder's destructor cleans up on each return, and a later run sweeps what a killed one left
 * behind.
 */
#include "services/updater/install/install_as_root.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "lib/diag.h"
#include "lib/semver.h"
#include "platform/update_profile.h"
#include "services/updater/install/install_check.h"
#include "services/updater/install/install_tree.h"

namespace tallowmere::updater {
namespace {

constexpr const char* kUsage =
    "usage: tallowmere-install-helper --package FILE --signature BASE64 --expect-version VERSION --program PATH";
// A minisign signature file is a few hundred bytes; its Base64 stays far below this.
constexpr std::size_t kMaxSignature = 64 * 1024;

// Read in both directions by root_step_name and root_step_named. The array size must match the
// entries: a size too large would add a blank entry, which an empty name would then match.
constexpr std::array<std::pair<RootStep, std::string_view>, 8> kStepNames{{
    {RootStep::Staged, "staged"},
    {RootStep::Verified, "verified"},
    {RootStep::Unpacked, "unpacked"},
    {RootStep::Owned, "owned"},
    {RootStep::Checked, "checked"},
    {RootStep::Flushed, "flushed"},
    {RootStep::Swapped, "swapped"},
    {RootStep::OldDiscarded, "old-discarded"},
}};

Unexpected<UpdateError> io_fail(std::string message, int os_error = 0) {
  return update_fail(UpdateErrorKind::IoFailure, std::move(message), os_error);
}

std::string system_text(int error) { return std::system_category().message(error); }

// RENAME_EXCHANGE needs both paths to exist on one file system, which is why the staging folder is
// made in the bundle's own parent folder.
int exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

// A staging folder beside the bundle, locked for as long as it exists: a
// second helper's sweep leaves it alone. Deleted with everything in it when
// it goes, the lock released last.
class StagingFolder {
 public:
  static UpdateResult<StagingFolder> create(const std::filesystem::path& parent) {
    // mkdtemp replaces the six X characters in place, so after the call the pattern holds the real
    // folder name. The folder is created with mode 0700.
    std::string pattern = (parent / (std::string(kStagingPrefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      int error = errno;
      return io_fail(fmt::format("cannot make a staging folder in `{}`: {}", parent.string(), system_text(error)),
                     error);
    }
    // The object takes over the folder before the lock is tried, so a failure below also deletes
    // the folder through the destructor.
    StagingFolder folder{std::filesystem::path(pattern)};
    const auto lock = folder.path_ / kStagingLock;
    folder.lock_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (folder.lock_ < 0 || ::flock(folder.lock_, LOCK_EX | LOCK_NB) != 0) {
      int error = errno;
      return io_fail(fmt::format("cannot lock `{}`: {}", lock.string(), system_text(error)), error);
    }
    return folder;
  }

  // The source is emptied because its destructor still runs: otherwise returning the folder from
  // create() would delete it and drop the lock.
  StagingFolder(StagingFolder&& other) noexcept : path_(std::move(other.path_)), lock_(other.lock_) {
    other.path_.clear();
    other.lock_ = -1;
  }
  StagingFolder& operator=(StagingFolder&&) = delete;
  ~StagingFolder() {
    // The tree goes first and the descriptor is closed after it. Closing releases the flock, so
    // until then another helper's sweep finds the lock taken.
    if (!path_.empty()) {
      if (auto removed = remove_tree_no_follow(path_); !removed.ok())
        diag("install helper: {}", removed.error().message);
    }
    if (lock_ >= 0) ::close(lock_);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  int lock_ = -1;
};

// Owns one open descriptor.
struct FileHandle {
  int fd = -1;
  FileHandle() = default;
  explicit FileHandle(int f) : fd(f) {}
  // Two handles with the same number would close it twice, and the second close could hit an
  // unrelated file that had been given the number since.
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd >= 0) ::close(fd);
  }
};

// Copies the user's package into the staging folder; everything after this
// reads the copy, which nobody but root can change.
UpdateResult<void> copy_package(const std::filesystem::path& from, const std::filesystem::path& to, int* copy_fd,
                                std::uint64_t max_bytes) {
  // O_NONBLOCK: a FIFO named as the package must not hold the helper.
  FileHandle in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (in.fd < 0) {
    int error = errno;
    return io_fail(fmt::format("cannot open the package `{}`: {}", from.string(), system_text(error)), error);
  }
  struct stat info {};
  // The type is read from the open descriptor, not from the path, so it describes the very file
  // that is read below even if the path is replaced meanwhile. O_NOFOLLOW has already refused a
  // link as the last path component.
  if (::fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return io_fail(fmt::format("the package `{}` is not a regular file", from.string()));
  }
  // Refuses an oversized package before anything is written; the running total in the loop
  // enforces the same limit on the bytes really read.
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    return io_fail(fmt::format("the package is larger than {} bytes", max_bytes));
  }
  // O_EXCL insists on a new file. It is opened for reading too, because the caller verifies and
  // unpacks through this same descriptor. It is handed over at once, so the caller's FileHandle
  // closes it even when the copy fails halfway.
  int out = ::open(to.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    int error = errno;
    return io_fail(fmt::format("cannot write `{}`: {}", to.string(), system_text(error)), error);
  }
  *copy_fd = out;
  std::array<char, 128 * 1024> buffer{};
  std::uint64_t total = 0;
  for (;;) {
    ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      return io_fail(fmt::format("cannot read the package `{}`: {}", from.string(), system_text(error)), error);
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    // The file may grow while it is read.
    if (total > max_bytes) return io_fail(fmt::format("the package is larger than {} bytes", max_bytes));
    // write may take fewer bytes than asked: with 100 bytes read and 60 written, the next turn
    // writes the remaining 40 from offset 60.
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        int error = errno;
        return io_fail(fmt::format("cannot write `{}`: {}", to.string(), system_text(error)), error);
      }
      done += put;
    }
  }
  return {};
}

// Group write counts as well: 0755 passes, while 0775 is reported as writable by others.
bool writable_by_others(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

}  // namespace

// Gives an empty view for a step that is not in the table.
std::string_view root_step_name(RootStep step) {
  for (const auto& [s, name] : kStepNames) {
    if (s == step) return name;
  }
  return {};
}

std::optional<RootStep> root_step_named(std::string_view name) {
  for (const auto& [s, n] : kStepNames) {
    if (n == name) return s;
  }
  return std::nullopt;
}

// Takes the options in any order, as name and value pairs. An unknown name, a repeated option, a
// missing value or a missing option gives the usage text; a value that is present but unusable
// gets a message of its own.
Result<HelperArguments> parse_helper_arguments(const std::vector<std::string>& args) {
  std::optional<std::string> package, signature, version, program;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    std::optional<std::string>* slot = nullptr;
    if (args[i] == "--package") slot = &package;
    if (args[i] == "--signature") slot = &signature;
    if (args[i] == "--expect-version") slot = &version;
    if (args[i] == "--program") slot = &program;
    // The bound check catches a name without a value: with three arguments the last name is at
    // index 2, and index 3 does not exist.
    if (slot == nullptr || slot->has_value() || i + 1 >= args.size()) return fail(kUsage);
    *slot = args[i + 1];
  }
  if (!package || !signature || !version || !program) return fail(kUsage);

  HelperArguments parsed;
  parsed.package = *package;
  if (!parsed.package.is_absolute()) return fail("--package must be an absolute path");
  if (signature->empty() || signature->size() > kMaxSignature) return fail("--signature is empty or too long");
  parsed.signature = *signature;
  // Parsed only to refuse a malformed version. The text itself is passed on, since the later check
  // compares the bundle's marker with it.
  auto semantic = semver::Version::parse(*version);
  if (!semantic.ok()) return fail("--expect-version is not a version: " + semantic.error().message);
  parsed.expected_version = *version;
  parsed.program = *program;
  bool inside = !parsed.program.empty() && parsed.program.is_relative();
  // Compares whole path components, so "bin/../app" is refused although it stays inside the
  // bundle, while a file named "a..b" is accepted.
  for (const auto& part : parsed.program) inside = inside && part != "..";
  if (!inside) return fail("--program must be a relative path inside the bundle");
  return parsed;
}

// Lists the bundle first and the root folder last: "/opt/app/" gives "/opt/app", "/opt" and "/".
// judge_folder_chain relies on that order, and install_as_root takes the first entry as the
// bundle's cleaned path. A symbolic link anywhere in the chain is an error.
Result<std::vector<FolderFacts>> folder_chain(const std::filesystem::path& bundle) {
  if (!bundle.is_absolute()) return fail(fmt::format("`{}` is not an absolute path", bundle.string()));
  std::vector<FolderFacts> chain;
  std::filesystem::path at = bundle.lexically_normal();
  // The separator has to go before lstat, which would follow a link whose path ends in one.
  if (at.has_filename() == false && at != at.root_path()) at = at.parent_path();  // a trailing separator
  for (;;) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0) return fail(fmt::format("`{}`: {}", at.string(), system_text(errno)));
    if (S_ISLNK(info.st_mode)) return fail(fmt::format("`{}` is a symbolic link", at.string()));
    if (!S_ISDIR(info.st_mode)) return fail(fmt::format("`{}` is not a folder", at.string()));
    chain.push_back({at, info.st_uid, info.st_mode});
    if (at == at.root_path()) break;
    at = at.parent_path();
  }
  return chain;
}

// Each folder must belong to root or to the `trusted` uid, and must not be writable by group or
// others. The one exception is a sticky folder above the bundle: mode 01777 passes for a parent,
// but not for the bundle itself at index 0.
Status judge_folder_chain(const std::vector<FolderFacts>& chain, uid_t trusted) {
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const auto& folder = chain[i];
    if (folder.owner != 0 && folder.owner != trusted) {
      return fail(fmt::format("`{}` belongs to another user (uid {})", folder.path.string(), folder.owner));
    }
    // Above the bundle, a sticky folder keeps others from renaming or
    // deleting entries they do not own (as /tmp does).
    const bool sticky = i > 0 && (folder.mode & S_ISVTX) != 0;
    if (writable_by_others(folder.mode) && !sticky) {
      return fail(fmt::format("`{}` can be changed by users other than its owner", folder.path.string()));
    }
  }
  return {};
}

// Completeness comes first, so a bundle without its program or marker is reported as such before
// its version is looked at.
UpdateResult<void> check_staged_bundle(const std::filesystem::path& unpacked, const std::filesystem::path& program,
                                       const std::string& expected_version, const std::string& running_version) {
  if (auto complete = check_new_bundle(unpacked, program, platform::OsProfile::Linux); !complete.ok()) return complete;
  return check_bundle_version(unpacked, expected_version, running_version);
}

// Deletes staging folders that no running helper holds and returns those that are gone. A folder
// that cannot be examined or removed is passed over, and a directory error ends the sweep, so
// leftovers do not stop an install.
std::vector<std::filesystem::path> remove_stale_staging(const std::filesystem::path& parent, uid_t owner) {
  std::vector<std::filesystem::path> removed;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& path = it->path();
    if (path.filename().string().rfind(kStagingPrefix, 0) != 0) continue;
    struct stat info {};
    // A matching name is not enough: the entry must be a real folder owned by `owner`, so a link
    // or another user's folder is left alone.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != owner) continue;
    // A folder whose lock file is missing was left before its helper locked it.
    FileHandle lock(::open((path / kStagingLock).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (lock.fd >= 0 && ::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) continue;  // a helper is at work in it
    // Only a missing lock file marks an abandoned folder. With another open error, such as a link
    // in the lock's place, nothing is known about its state and it stays.
    if (lock.fd < 0 && errno != ENOENT) continue;
    if (auto gone = remove_tree_no_follow(path); gone.ok()) {
      diag("install helper: removed the leftover {}", path.string());
      removed.push_back(path);
    }
  }
  return removed;
}

UpdateResult<void> install_as_root(const std::filesystem::path& location, const HelperArguments& args,
                                   const RootInstallEnvironment& given) {
  RootInstallEnvironment env = given;
  // The verifier is the one function without a default, so an environment that lacks it is refused
  // before anything is touched.
  if (!env.verify) return io_fail("no package verifier");
  if (!env.exchange) env.exchange = exchange_paths;
  if (!env.flush_tree) env.flush_tree = flush_file_system;
  if (!env.flush_folder) env.flush_folder = updater::flush_folder;
  auto step = [&](RootStep done) {
    if (env.step_done) env.step_done(done);
  };

  // The bundle and every folder above it: nobody but root may be able to
  // move or change them while root works there.
  auto chain = folder_chain(location);
  if (!chain.ok()) return io_fail(chain.error().message);
  if (auto safe = judge_folder_chain(*chain, env.owner); !safe.ok()) return io_fail(safe.error().message);
  const std::filesystem::path bundle = chain->front().path;
  const std::filesystem::path parent = bundle.parent_path();
  struct stat info {};
  const auto marker = bundle / platform::kBundleMarkerFile;
  if (::lstat(marker.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return io_fail(
        fmt::format("`{}` is not a self-updating bundle (no `{}`)", bundle.string(), platform::kBundleMarkerFile));
  }

  // Runs after the chain has been judged, so that nothing is deleted in a folder which failed that
  // test.
  remove_stale_staging(parent, env.owner);
  auto staging = StagingFolder::create(parent);
  if (!staging.ok()) return fail(staging.error());

  // Declared after the staging folder and therefore closed before that folder is deleted.
  FileHandle package;
  if (auto copied = copy_package(args.package, staging->path() / "package", &package.fd, env.max_package_bytes);
      !copied.ok()) {
    return copied;
  }
  step(RootStep::Staged);

  // Verification and unpacking share this one descriptor, so the bytes unpacked come from the file
  // that was verified, with no second lookup by name.
  const PackageSource source = PackageSource::file(package.fd);
  if (auto verified = env.verify(source, args.signature); !verified.ok()) return verified;
  step(RootStep::Verified);

  const std::filesystem::path unpacked = staging->path() / "bundle";
  if (::mkdir(unpacked.c_str(), 0700) != 0) {
    int error = errno;
    return io_fail(fmt::format("cannot make `{}`: {}", unpacked.string(), system_text(error)), error);
  }
  if (auto extracted = extract_package(source, unpacked, env.limits); !extracted.ok()) return extracted;
  step(RootStep::Unpacked);

  // Done before the exchange so that the bundle arrives with its final owner. The same uid is the
  // one judge_folder_chain accepts, so the next update does not refuse the bundle over its owner.
  if (auto owned = own_tree(unpacked, env.owner, env.group); !owned.ok()) return io_fail(owned.error().message);
  step(RootStep::Owned);

  if (auto checked = check_staged_bundle(unpacked, args.program, args.expected_version, env.running_version);
      !checked.ok())
    return checked;
  step(RootStep::Checked);

  // An error here ends the install because the old bundle is still in place. It has to precede the
  // exchange, or a power cut could leave new folder entries that point to unwritten contents.
  if (auto flushed = env.flush_tree(unpacked); !flushed.ok()) {
    return io_fail("cannot write the new bundle to the disk: " + flushed.error().message);
  }
  step(RootStep::Flushed);

  // Both places hold a complete bundle at every moment of the exchange.
  if (int error = env.exchange(unpacked, bundle); error != 0) {
    return io_fail(fmt::format("cannot swap in the new bundle: {}", system_text(error)), error);
  }
  // The new bundle already stands at its location, so a failed flush is only logged; an error
  // would report an install that did take place as failed.
  if (auto flushed = env.flush_folder(parent); !flushed.ok()) {
    diag("install helper: could not flush {}: {}", parent.string(), flushed.error().message);
  }
  // The bundle's own time tells desktops that it changed.
  ::utimensat(AT_FDCWD, bundle.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
  step(RootStep::Swapped);

  // The old bundle now lies in the staging folder.
  if (auto removed = remove_tree_no_follow(unpacked); !removed.ok())
    diag("install helper: {}", removed.error().message);
  step(RootStep::OldDiscarded);
  return {};
}

}  // namespace tallowmere::updater
