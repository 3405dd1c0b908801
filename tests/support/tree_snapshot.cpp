#include "tests/support/tree_snapshot.h"

#include <sys/stat.h>

#include "tests/support/test_process.h"

namespace tallowmere::testing {

std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(item.path().c_str(), &st);
    std::string description = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
    if (S_ISLNK(st.st_mode)) description += " -> " + std::filesystem::read_symlink(item.path()).string();
    if (S_ISREG(st.st_mode)) description += " " + read_file(item.path());
    out[std::filesystem::relative(item.path(), root).string()] = description;
  }
  return out;
}

}  // namespace tallowmere::testing
