// Test helpers around the file system and child processes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tallowmere::testing {

// A fresh directory below the system temp folder, deleted with its contents
// at the end of the test.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs argv (looked up in PATH) with stdin closed and stdout/stderr captured;
// gives the exit status, or -1 when it could not run. Output goes to *output.
int run_program(const std::vector<std::string>& argv, std::string* output = nullptr);

bool program_available(const std::string& name);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace tallowmere::testing
