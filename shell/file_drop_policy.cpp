/*
 * Decides from plain data which list a drop's files come from and whether one opened file may be
 * read. choose_drop_file_list answers the first from the drag's origin and targets,
 * may_read_dropped_file the second from facts about the open descriptor. Nothing is kept between
 * calls.
 */
#include "shell/file_drop_policy.h"

#include <algorithm>
#include <array>

namespace tallowmere::shell {

bool is_link_target(std::string_view target) {
  return target == "text/x-moz-url" || target == "_NETSCAPE_URL" || target == "text/html" ||
         target.substr(0, 9) == "chromium/";
}

DropFileList choose_drop_file_list(bool started_in_this_process, const std::vector<std::string>& targets) {
  if (started_in_this_process) return DropFileList::None;
  // Tested before the file targets, because a dragged link can offer text/uri-list as well:
  // {text/uri-list, text/html} gives None, {text/uri-list} alone gives UriList.
  if (std::any_of(targets.begin(), targets.end(), [](const std::string& t) { return is_link_target(t); })) {
    return DropFileList::None;
  }
  auto offers = [&](std::string_view wanted) {
    return std::find(targets.begin(), targets.end(), wanted) != targets.end();
  };
  if (offers(kPortalFilesTarget)) return DropFileList::Portal;
  if (offers(kUriListTarget)) return DropFileList::UriList;
  return DropFileList::None;
}

bool is_in_kernel_tree(std::string_view path) {
  for (std::string_view root : {"/proc", "/sys", "/dev"}) {
    if (path.substr(0, root.size()) != root) continue;
    // The match must end at a path boundary: /proc/self has a slash at index 5 and counts,
    // /process has an e there and does not.
    if (path.size() == root.size() || path[root.size()] == '/') return true;
  }
  return false;
}

bool is_kernel_file_system(std::int64_t magic) {
  // linux/magic.h: proc, sysfs, devpts, debugfs, tracefs, securityfs,
  // cgroup, cgroup2, bpf, configfs, efivarfs, pstore.
  static constexpr std::array<std::int64_t, 12> kKernel = {
      0x9fa0,   0x62656572, 0x1cd1,     0x64626720, 0x74726163, 0x73636673,
      0x27e0eb, 0x63677270, 0xcafe4a11, 0x62656570, 0xde5e81e4, 0x6165676c,
  };
  return std::find(kKernel.begin(), kKernel.end(), magic) != kKernel.end();
}

bool may_read_dropped_file(const OpenedFileFacts& facts) {
  if (!facts.regular || facts.size == 0 || facts.kernel_file_system) return false;
  if (facts.real_path.empty() || facts.real_path.front() != '/') return false;
  // The path test adds to the file-system flag: a regular file in /dev/shm lies on tmpfs, which is
  // not among the listed numbers.
  return !is_in_kernel_tree(facts.real_path);
}

}  // namespace tallowmere::shell
