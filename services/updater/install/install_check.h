// The unpacked new bundle is checked before the installed one goes: an update
// that would leave no program to start is refused.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/update_profile.h"
#include "services/updater/common/update_error.h"

namespace tallowmere::updater {

// The bundle at `unpacked` must hold a regular executable file (not a link)
// at `program` (relative), and on Linux the bundle marker file. IoFailure
// otherwise: "the new bundle has no program at `{}`", "the new bundle's `{}`
// is not an executable file" or "the new bundle has no bundle marker `{}`".
UpdateResult<void> check_new_bundle(const std::filesystem::path& unpacked, const std::filesystem::path& program,
                                    platform::OsProfile profile);

// Whether a bundle whose marker records `recorded` may replace the running
// program of version `running` as the release `offered` (the feed's version,
// which no signature covers): the recorded version must be exactly the offered
// one and newer than the running one, so that an old signed package offered
// under a new version number is refused. IoFailure otherwise:
//   "the new bundle records no version"
//   "the new bundle is version {recorded}, not the offered {offered}"
//   "the new bundle's version {recorded} is not newer than the running {running}"
UpdateResult<void> judge_bundle_version(const std::optional<std::string>& recorded, const std::string& offered,
                                        const std::string& running);

// Reads the version recorded in the marker of the Linux bundle at `unpacked`
// (a regular file, never followed through a link, at most 64 KiB read) and
// judges it as judge_bundle_version does.
UpdateResult<void> check_bundle_version(const std::filesystem::path& unpacked, const std::string& offered,
                                        const std::string& running);

}  // namespace tallowmere::updater
