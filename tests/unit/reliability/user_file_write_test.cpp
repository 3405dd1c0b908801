// Replacing a per-user file (window state, launch at login) when the write
// fails half-way: the previous file must survive whole.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/user_files.h"

namespace tallowmere::platform {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "tm-userfile-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(path); }
};

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Files of this process may not grow past `bytes` while it lives: a write
// past it fails with EFBIG (SIGXFSZ is ignored meanwhile).
struct FileSizeLimit {
  rlimit before{};
  void (*handler)(int);
  explicit FileSizeLimit(rlim_t bytes) {
    handler = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit limited = before;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);
  }
};

TEST(UserFileWrite, ReplacesTheWholeFile) {
  Folder folder;
  const fs::path file = folder.path / ".window-state.json";
  ASSERT_TRUE(write_whole_file(file.string(), std::string(300, 'a')).ok());
  ASSERT_TRUE(write_whole_file(file.string(), "{}").ok());
  EXPECT_EQ(read_all(file), "{}");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1)
      << "nothing but the file is left in the folder";
}

TEST(UserFileWrite, AWriteThatFailsHalfWayLeavesThePreviousFileWhole) {
  Folder folder;
  const fs::path file = folder.path / ".window-state.json";
  const std::string previous = "{\"main\": {\"width\": 1100}}";
  ASSERT_TRUE(write_whole_file(file.string(), previous).ok());

  Status written = fail("not run");
  {
    FileSizeLimit limit(40);  // room for the previous text, not for the new one
    written = write_whole_file(file.string(), std::string(4000, 'b'));
  }
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().code, EFBIG) << written.error().message;
  EXPECT_EQ(read_all(file), previous);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1)
      << "the unfinished new file is removed";
}

}  // namespace
}  // namespace tallowmere::platform
