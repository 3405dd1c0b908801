// A fresh temporary folder for one test, removed with everything in it;
// whole-file reads and writes; a user environment of fixed variables.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/paths.h"

namespace tallowmere::testing {

// The one temporary folder of the tests: made fresh under the system's
// temporary folder (a test cannot run without it: the constructor throws),
// removed with everything in it when the test ends, folders a test made
// read-only included.
class TempFolder {
 public:
  explicit TempFolder(const char* prefix = "tm-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
      }
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of a name inside, as text.
  std::string operator/(const std::string& rest) const { return (path_ / rest).string(); }

 private:
  std::filesystem::path path_;
};

inline std::optional<std::string> read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_text(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// An environment with exactly these variables and this user-database home.
inline platform::UserEnvironment fixed_environment(std::map<std::string, std::string> variables,
                                                   std::optional<std::string> database_home = std::nullopt) {
  platform::UserEnvironment env;
  env.variable = [variables](const char* name) -> std::optional<std::string> {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
  env.database_home = [database_home]() { return database_home; };
  return env;
}

}  // namespace tallowmere::testing
