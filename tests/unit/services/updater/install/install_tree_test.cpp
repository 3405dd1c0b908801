// The tree operations of the install helper never reach past a symbolic link:
// giving a tree to its owner changes a link, not what it points to; deleting a
// tree deletes a link, not what it points to, and read-only folders inside.
#include "services/updater/install/install_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/test_process.h"

namespace tallowmere::updater {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(InstallTree, OwnTreeTakesSharedWriteAndSetIdBitsOffAndLeavesLinkTargetsAlone) {
  testing::ScratchDir scratch;
  const fs::path tree = scratch.path() / "tree";
  const fs::path outside = scratch.path() / "outside";
  fs::create_directories(tree / "sub");
  write_file(tree / "sub" / "program", "p");
  write_file(outside, "o");
  fs::create_symlink(outside, tree / "sub" / "link");
  ::chmod((tree / "sub" / "program").c_str(), 06777);
  ::chmod((tree / "sub").c_str(), 0777);
  ::chmod(tree.c_str(), 0775);
  ::chmod(outside.c_str(), 0666);

  auto owned = own_tree(tree, ::geteuid(), ::getegid());
  ASSERT_TRUE(owned.ok()) << owned.error().message;
  EXPECT_EQ(mode_of(tree), 0755u);
  EXPECT_EQ(mode_of(tree / "sub"), 0755u);
  EXPECT_EQ(mode_of(tree / "sub" / "program"), 0755u);
  EXPECT_EQ(mode_of(outside), 0666u) << "the link's target is not the tree's";
  EXPECT_TRUE(fs::is_symlink(tree / "sub" / "link"));
}

TEST(InstallTree, OwnTreeRefusesALinkAsTheTreeItself) {
  testing::ScratchDir scratch;
  fs::create_directories(scratch.path() / "real");
  fs::create_directory_symlink(scratch.path() / "real", scratch.path() / "link");
  auto owned = own_tree(scratch.path() / "link", ::geteuid(), ::getegid());
  ASSERT_FALSE(owned.ok());
  EXPECT_EQ(owned.error().message.rfind("cannot change `" + (scratch.path() / "link").string() + "`: ", 0), 0u);
}

TEST(InstallTree, RemoveTreeDeletesReadOnlyFoldersAndLinksButNothingTheyPointTo) {
  testing::ScratchDir scratch;
  const fs::path tree = scratch.path() / "old";
  const fs::path outside = scratch.path() / "outside";
  fs::create_directories(tree / "ro" / "deep");
  fs::create_directories(outside);
  write_file(outside / "victim", "keep");
  write_file(tree / "ro" / "deep" / "file", "x");
  fs::create_directory_symlink(outside, tree / "ro" / "to-outside");
  fs::create_symlink(outside / "victim", tree / "victim-link");
  ::chmod((tree / "ro" / "deep").c_str(), 0555);
  ::chmod((tree / "ro").c_str(), 0555);

  // As an unprivileged user where the tests run as root: read-only folders
  // stop root from nothing.
  if (::geteuid() == 0) {
    for (const auto& path : {scratch.path(), tree, tree / "ro", tree / "ro" / "deep", tree / "ro" / "deep" / "file"}) {
      ASSERT_EQ(::lchown(path.c_str(), testing::kNobody, testing::kNobody), 0);
    }
  }
  int rc = testing::run_unprivileged([&] { return remove_tree_no_follow(tree).ok() ? 0 : 1; });
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(read_file(outside / "victim"), "keep");
  EXPECT_TRUE(remove_tree_no_follow(tree).ok()) << "nothing there is not an error";
}

}  // namespace
}  // namespace tallowmere::updater
