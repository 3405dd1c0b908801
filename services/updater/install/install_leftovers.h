// Folders that an update killed half-way leaves behind: the extraction and
// backup directories ("tallowmere-update-*", "tallowmere-backup-*"), one of
// them possibly holding a whole old bundle, and the folder of the downloaded
// package ("tallowmere-download-*"). The next start removes them.
#pragma once

#include <chrono>
#include <filesystem>
#include <vector>

namespace tallowmere::updater {

inline constexpr const char* kBackupPrefix = "tallowmere-backup-";
inline constexpr const char* kExtractPrefix = "tallowmere-update-";
inline constexpr const char* kDownloadPrefix = "tallowmere-download-";

// Removes, in each folder, the directories named with one of the prefixes
// that belong to this process's user and were last changed before `before`.
// A symbolic link is never followed: neither one named like a leftover nor one
// inside a leftover. Gives the paths removed; errors are skipped.
std::vector<std::filesystem::path> remove_install_leftovers(const std::vector<std::filesystem::path>& folders,
                                                            std::chrono::system_clock::time_point before);

// When this process started (wall clock); now when it cannot be told.
std::chrono::system_clock::time_point process_start_time();

}  // namespace tallowmere::updater
