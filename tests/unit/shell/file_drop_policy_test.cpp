// Which drags yield files and which files are read.
#include "shell/file_drop_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallowmere::shell {
namespace {

struct ListCase {
  const char* what;
  // True when the drag began in the page itself, which rules out files whatever the targets say.
  bool in_process;
  std::vector<std::string> targets;
  DropFileList expected;
};

// An in-process drag or a link target gives None whatever else is offered, and after that a portal
// list beats a uri-list. Position does not matter: a uri-list followed by the portal gives Portal,
// while the portal followed by text/x-moz-url gives None. Names are compared whole, so
// "text/uri-list-x" is no list.
TEST(FileDropPolicy, TheListADropsFilesComeFrom) {
  const std::vector<ListCase> cases = {
      {"a file manager's drag",
       false,
       {"text/uri-list", "x-special/gnome-copied-files", "UTF8_STRING"},
       DropFileList::UriList},
      {"the page's own drag naming a file", true, {"text/uri-list", "text/plain"}, DropFileList::None},
      {"the page's own drag offering the portal", true, {kPortalFilesTarget, "text/uri-list"}, DropFileList::None},
      {"a portal list beside a uri-list", false, {"text/uri-list", kPortalFilesTarget}, DropFileList::Portal},
      {"a portal list alone", false, {kPortalFilesTarget}, DropFileList::Portal},
      {"a link from Firefox", false, {"text/x-moz-url", "text/uri-list", "text/plain"}, DropFileList::None},
      {"a link from an old Netscape-style source", false, {"_NETSCAPE_URL", "text/uri-list"}, DropFileList::None},
      {"a link from Chromium", false, {"text/uri-list", "chromium/x-renderer-taint"}, DropFileList::None},
      {"a selection of markup", false, {"text/html", "text/uri-list"}, DropFileList::None},
      {"link targets beside the portal", false, {kPortalFilesTarget, "text/x-moz-url"}, DropFileList::None},
      {"text only", false, {"text/plain", "UTF8_STRING"}, DropFileList::None},
      {"nothing offered", false, {}, DropFileList::None},
      {"a target that only starts like a uri-list", false, {"text/uri-list-x"}, DropFileList::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_drop_file_list(c.in_process, c.targets), c.expected) << c.what;
  }
}

TEST(FileDropPolicy, LinkTargets) {
  for (const char* target : {"text/x-moz-url", "_NETSCAPE_URL", "text/html", "chromium/x-web-custom-data"}) {
    EXPECT_TRUE(is_link_target(target)) << target;
  }
  // Near misses: "text/html-x" merely starts like a link target, and "chromium" lacks the slash
  // and the name that follow it in the drags above.
  for (const char* target : {"text/uri-list", "text/plain", "text/html-x", "chromium", "application/x-moz-file"}) {
    EXPECT_FALSE(is_link_target(target)) << target;
  }
}

struct FileCase {
  const char* what;
  // In the rows below the values are the path, whether it is a regular file, its size, and whether
  // it lies on a kernel file system.
  OpenedFileFacts facts;
  bool read;
};

// All conditions must hold, and some rows break a single one. /dev/shm/leak is a regular file of
// 10 bytes on an ordinary file system, so its path alone refuses it; /run/p/self/environ has an
// ordinary path, so the file system flag does. /procedures and /devices show that a tree is
// matched by whole path components, not by its first letters.
TEST(FileDropPolicy, WhichOpenedFilesAreRead) {
  const std::vector<FileCase> cases = {
      {"a document in the home folder", {"/home/u/brief.pdf", true, 1200, false}, true},
      {"a file named like a tree but beside it", {"/procedures/x.txt", true, 10, false}, true},
      {"/devices is not /dev", {"/devices/a", true, 10, false}, true},
      {"the environment of a process", {"/proc/self/environ", true, 0, true}, false},
      {"a proc file that reports a size", {"/proc/1/status", true, 900, true}, false},
      {"a sysfs attribute (4096 bytes by its size)", {"/sys/class/net/lo/address", true, 4096, true}, false},
      {"procfs mounted elsewhere", {"/run/p/self/environ", true, 12, true}, false},
      {"a device", {"/dev/sda", false, 0, false}, false},
      {"a regular file below /dev", {"/dev/shm/leak", true, 10, false}, false},
      {"/proc itself", {"/proc", false, 0, true}, false},
      {"an empty file", {"/home/u/empty.txt", true, 0, false}, false},
      {"a folder", {"/home/u/Documents", false, 4096, false}, false},
      {"a relative path", {"notes.txt", true, 10, false}, false},
      {"no path known", {"", true, 10, false}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_read_dropped_file(c.facts), c.read) << c.what;
  }
}

// These are the type numbers that statfs reports. FUSE must stay false, or files offered through
// the document portal would be refused. As tmpfs is false too, a file in /dev/shm has to be caught
// by its path.
TEST(FileDropPolicy, KernelFileSystems) {
  EXPECT_TRUE(is_kernel_file_system(0x9fa0));       // proc
  EXPECT_TRUE(is_kernel_file_system(0x62656572));   // sysfs
  EXPECT_TRUE(is_kernel_file_system(0x63677270));   // cgroup2
  EXPECT_FALSE(is_kernel_file_system(0xEF53));      // ext4
  EXPECT_FALSE(is_kernel_file_system(0x01021994));  // tmpfs
  EXPECT_FALSE(is_kernel_file_system(0x65735546));  // FUSE (the document portal)
}

}  // namespace
}  // namespace tallowmere::shell
