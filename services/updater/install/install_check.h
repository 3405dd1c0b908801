// The unpacked new bundle is checked before the installed one goes: an update
// that would leave no program to start is refused.
#pragma once

#include <filesystem>

#include "platform/update_profile.h"
#include "services/updater/common/update_error.h"

namespace tallowmere::updater {

// The bundle at `unpacked` must hold a regular executable file (not a link)
// at `program` (relative), and on Linux the bundle marker file. IoFailure
// otherwise: "the new bundle has no program at `{}`", "the new bundle's `{}`
// is not an executable file" or "the new bundle has no bundle marker `{}`".
UpdateResult<void> check_new_bundle(const std::filesystem::path& unpacked, const std::filesystem::path& program,
                                    platform::OsProfile profile);

}  // namespace tallowmere::updater
