// Which drops may hand files of the machine to the page, and which files.
// A page can start a drag itself and name any local file in it, so only a
// drag that comes from another program and is a file selection (not a
// dragged link) yields files, and only regular files outside the kernel's
// trees are read. The GTK side (shell/gtk/file_drops.h) gathers the facts;
// these functions decide.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallowmere::shell {

// The target of the File Transfer portal: a key to the portal's list of files.
inline constexpr const char* kPortalFilesTarget = "application/vnd.portal.filetransfer";
inline constexpr const char* kUriListTarget = "text/uri-list";

// Where a drop's files come from.
enum class DropFileList {
  None,     // the drop yields no files (it is the engine's)
  Portal,   // the File Transfer portal's list
  UriList,  // the text/uri-list the drag offers
};

// A target a web browser offers when a link is dragged: text/x-moz-url,
// _NETSCAPE_URL, text/html and every chromium/… target.
bool is_link_target(std::string_view target);

// The list a drop's files are taken from. A drag started inside this process
// (the page's own) and a drag carrying a browser's link targets yield none;
// otherwise the portal's list when it is offered, else the uri-list when it is.
DropFileList choose_drop_file_list(bool started_in_this_process, const std::vector<std::string>& targets);

// The path is /proc, /sys or /dev, or below one of them.
bool is_in_kernel_tree(std::string_view path);

// What is known of a dropped file once it is open (from the open descriptor,
// so that a name swapped in the meantime plays no part).
struct OpenedFileFacts {
  std::string real_path;            // where the descriptor leads, symbolic links resolved
  bool regular = false;             // S_ISREG
  std::uint64_t size = 0;           // st_size
  bool kernel_file_system = false;  // procfs, sysfs and their kind, wherever mounted
};

// A dropped file is read only when it is a regular file of a size above zero
// outside the kernel's trees (a "regular" pseudo-file such as
// /proc/self/environ reports the size zero).
bool may_read_dropped_file(const OpenedFileFacts& facts);

// The file-system magic numbers (statfs f_type) of the kernel's own trees.
bool is_kernel_file_system(std::int64_t magic);

}  // namespace tallowmere::shell
