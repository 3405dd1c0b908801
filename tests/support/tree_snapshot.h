// What a folder holds, for tests that check a tree was left exactly as it was.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace tallowmere::testing {

// Everything below root: relative path -> kind and permission bits, owner,
// a link's target and a regular file's contents.
std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root);

}  // namespace tallowmere::testing
