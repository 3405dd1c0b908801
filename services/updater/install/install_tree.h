// Whole-tree operations of an install that work through folder descriptors and
// never follow a symbolic link: flushing a tree to the disk, giving a tree to
// its new owner, and deleting a tree that someone else may still be changing.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "lib/result.h"

namespace tallowmere::updater {

// Writes everything of the file system that holds `tree` to the disk
// (syncfs(2)): the contents, the entries and the metadata of every file and
// folder in it. Errors carry the system's text.
Status flush_file_system(const std::filesystem::path& tree);

// Writes a folder's own entries to the disk (fsync(2) of the folder). Errors
// carry the system's text.
Status flush_folder(const std::filesystem::path& folder);

// Gives `root` and everything below it to uid:gid and takes the write bits of
// group and others and the setuid and setgid bits off every file and folder
// (a symbolic link is changed itself, never its target). Stops at the first
// error: "cannot change `<path>`: <the system's text>".
Status own_tree(const std::filesystem::path& root, uid_t uid, gid_t gid);

// Deletes `root` and everything in it, entry by entry relative to the folder
// that holds it: a folder replaced by a symbolic link on the way is removed as
// the link, and nothing outside the tree is ever reached. Folders that cannot
// be written are made writable first. Nothing at `root` is not an error.
// Errors: "cannot delete `<path>`: <the system's text>".
Status remove_tree_no_follow(const std::filesystem::path& root);

}  // namespace tallowmere::updater
