// The install helper's work: what the program shipped in the bundle
// (tallowmere-install-helper, run as root through pkexec) does with a package
// the user's app downloaded. It trusts nothing it is given: it copies the
// package into a staging folder of its own beside the bundle, verifies the copy
// with the compiled-in key, unpacks it with the hostile-archive rules, gives
// the tree to root with no write bits for group or others, checks it as the
// app does, flushes it to the disk and swaps it in with one atomic exchange;
// only then is the old tree deleted. Any failure before the exchange leaves
// the installed bundle as it was.
//
// Who can open this door: anyone may run the helper, but only root can write
// in the staging folder, so a run without administrator rights fails before
// the bundle is touched; with them, the helper still installs nothing but a
// package the maker signed, and only into the bundle it belongs to, which must
// lie in folders no other user can change.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "services/updater/common/package_source.h"
#include "services/updater/common/update_error.h"
#include "services/updater/install/install.h"
#include "services/updater/install/install_extract.h"

namespace tallowmere::updater {

// The staging folders beside the bundle: "<prefix>XXXXXX", mode 0700, root's.
inline constexpr const char* kStagingPrefix = "tallowmere-staging-";
// In each staging folder, the file its helper holds an exclusive flock on.
inline constexpr const char* kStagingLock = ".lock";

// The points of the helper's install that a watcher is told about, in order.
enum class RootStep {
  Staged,        // the package is copied into the staging folder
  Verified,      // the copy's signature holds
  Unpacked,      // the copy is unpacked in the staging folder
  Owned,         // the unpacked tree is root's, with no shared write bits
  Checked,       // the unpacked tree is a complete bundle
  Flushed,       // the unpacked tree is on the disk
  Swapped,       // the new bundle stands at the install location
  OldDiscarded,  // the old bundle is deleted
};
// "staged", "verified", "unpacked", "owned", "checked", "flushed", "swapped", "old-discarded".
std::string_view root_step_name(RootStep step);
std::optional<RootStep> root_step_named(std::string_view name);

// The helper's command line, all four options required, each once:
//   --package <file> --signature <Base64> --expect-version <version> --program <path in bundle>
struct HelperArguments {
  std::filesystem::path package;  // absolute
  std::string signature;
  std::string expected_version;   // strict semantic version
  std::filesystem::path program;  // relative, no ".."
};
// `args` without the program name. Errors: "usage: tallowmere-install-helper
// --package FILE --signature BASE64 --expect-version VERSION --program PATH",
// "--package must be an absolute path", "--signature is empty or too long",
// "--expect-version is not a version: <why>", "--program must be a relative
// path inside the bundle".
Result<HelperArguments> parse_helper_arguments(const std::vector<std::string>& args);

// One folder on the way from the bundle up to "/".
struct FolderFacts {
  std::filesystem::path path;
  uid_t owner = 0;
  mode_t mode = 0;  // st_mode
};
// The bundle (first) and every folder above it, as lstat(2) sees them; a
// symbolic link anywhere on the way is refused ("`<path>` is a symbolic
// link"), as is a path that is not absolute or not a folder.
Result<std::vector<FolderFacts>> folder_chain(const std::filesystem::path& bundle);
// Whether no user but `trusted` (root, for the helper) can change the bundle or
// move it away: every folder belongs to root or `trusted`; the bundle's folder
// is writable by its owner only; each folder above may be writable by others
// only when its sticky bit keeps them from renaming entries not theirs.
// Error: "`<path>` can be changed by users other than its owner" or
// "`<path>` belongs to another user (uid <n>)".
Status judge_folder_chain(const std::vector<FolderFacts>& chain, uid_t trusted);

// Checks the package's signature (the Base64 of its minisign file).
using VerifyPackage = std::function<UpdateResult<void>(const PackageSource& package, std::string_view signature)>;

struct RootInstallEnvironment {
  uid_t owner = 0;  // of the new tree, and the only user besides root trusted with its folders
  gid_t group = 0;
  VerifyPackage verify;                                              // required: the compiled-in key's check
  ExchangePaths exchange;                                            // default: renameat2(RENAME_EXCHANGE)
  std::function<Status(const std::filesystem::path&)> flush_tree;    // default: flush_file_system
  std::function<Status(const std::filesystem::path&)> flush_folder;  // default: flush_folder
  std::function<void(RootStep)> step_done;                           // optional
  ExtractLimits limits;
  std::uint64_t max_package_bytes = std::uint64_t{4} << 30;
  // The version of the installed bundle, as the helper that ships in it was
  // built: the new bundle must be newer. Never the caller's word, which
  // would let a user offer an old signed package as the new version.
  std::string running_version;
};

// The bundle's own checks before the exchange: check_new_bundle, then the
// version the bundle records, which must be exactly `expected_version` (the
// feed's) and newer than `running_version` (check_bundle_version).
UpdateResult<void> check_staged_bundle(const std::filesystem::path& unpacked, const std::filesystem::path& program,
                                       const std::string& expected_version, const std::string& running_version);

// The whole install of the package named in `args` in place of the bundle at
// `location` (absolute: the folder the helper itself lies in). IoFailure with
// one of the texts above, the package's ("the package `<file>` is not a
// regular file", "the package is larger than <n> bytes"), the verifier's
// error as it is, or the unpacking's and the checks' texts.
UpdateResult<void> install_as_root(const std::filesystem::path& location, const HelperArguments& args,
                                   const RootInstallEnvironment& env);

// Deletes, in `parent`, the staging folders of `owner` whose lock no running
// helper holds (a helper killed half-way leaves its folder behind). Gives the
// paths removed.
std::vector<std::filesystem::path> remove_stale_staging(const std::filesystem::path& parent, uid_t owner);

}  // namespace tallowmere::updater
