// Folders that an update killed half-way leaves behind: the extraction and
// backup directories ("tallowmere-update-*", "tallowmere-backup-*"), one of
// them possibly holding a whole old bundle, and the folder of the downloaded
// package ("tallowmere-download-*"). The next start removes those that no
// running process holds.
#pragma once

#include <chrono>
#include <filesystem>
#include <vector>

namespace tallowmere::updater {

inline constexpr const char* kBackupPrefix = "tallowmere-backup-";
inline constexpr const char* kExtractPrefix = "tallowmere-update-";
inline constexpr const char* kDownloadPrefix = "tallowmere-download-";

// Removes, in each folder, the directories named with one of the prefixes
// that belong to this process's user and whose lock no process holds: every
// such directory in use is locked by its owner (install_temp_dir.h), whatever
// its age, so a second instance of the same user never deletes the live
// extraction of another. The date guards only the moment between a
// directory's creation and its lock: one changed at or after `before` (this
// process's start) is left for the next start. A symbolic link is never
// followed: neither one named like a leftover nor one inside a leftover. Gives
// the paths removed; errors are skipped.
std::vector<std::filesystem::path> remove_install_leftovers(const std::vector<std::filesystem::path>& folders,
                                                            std::chrono::system_clock::time_point before);

// When this process started (wall clock); now when it cannot be told.
std::chrono::system_clock::time_point process_start_time();

}  // namespace tallowmere::updater
