#include "platform/download_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/user_files.h"

namespace tallowmere::platform {

namespace {

// Bytes of a UTF-8 lead byte's sequence; 1 for anything else (a stray byte
// is kept as one byte).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

// The longest prefix of at most `limit` bytes that does not split a character.
std::string cut_to(std::string_view text, std::size_t limit) {
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t length = sequence_length(static_cast<unsigned char>(text[end]));
    if (end + length > text.size()) length = 1;
    if (end + length > limit) break;
    end += length;
  }
  return std::string(text.substr(0, end));
}

}  // namespace

std::string safe_base_name(std::string_view suggested) {
  std::size_t last_separator = suggested.find_last_of("/\\");
  if (last_separator != std::string_view::npos) suggested.remove_prefix(last_separator + 1);
  std::string kept;
  kept.reserve(suggested.size());
  for (std::size_t i = 0; i < suggested.size(); ++i) {
    const auto byte = static_cast<unsigned char>(suggested[i]);
    if (byte < 0x20 || byte == 0x7F) continue;
    // U+0080..U+009F are the C1 controls: C2 80 .. C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < suggested.size()) {
      const auto next = static_cast<unsigned char>(suggested[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    kept.push_back(static_cast<char>(byte));
  }
  std::size_t first = kept.find_first_not_of('.');
  kept = first == std::string::npos ? std::string() : kept.substr(first);
  kept = cut_to(kept, kMaxFileNameBytes);
  return kept.empty() ? std::string(kDefaultDownloadName) : kept;
}

std::string numbered_name(const std::string& name, unsigned number) {
  if (number == 0) return name;
  std::size_t dot = name.rfind('.');
  if (dot == 0) dot = std::string::npos;
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  const std::string mark = " (" + std::to_string(number) + ")";
  const std::size_t room = kMaxFileNameBytes > mark.size() + extension.size()
                               ? kMaxFileNameBytes - mark.size() - extension.size()
                               : 0;
  if (stem.size() > room) stem = cut_to(stem, room);
  return stem + mark + extension;
}

std::optional<std::string> xdg_user_dir_entry(std::string_view file_text, std::string_view key,
                                              const std::string& home) {
  std::optional<std::string> found;
  std::size_t start = 0;
  while (start <= file_text.size()) {
    std::size_t end = file_text.find('\n', start);
    if (end == std::string_view::npos) end = file_text.size();
    std::string_view line = file_text.substr(start, end - start);
    start = end + 1;
    std::size_t lead = line.find_first_not_of(" \t");
    if (lead == std::string_view::npos) continue;
    line.remove_prefix(lead);
    if (line.substr(0, key.size()) != key) continue;
    line.remove_prefix(key.size());
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (line.empty() || line.front() != '=') continue;
    line.remove_prefix(1);
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (line.empty() || line.front() != '"') continue;
    line.remove_prefix(1);
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value.push_back(line[++i]);
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value.push_back(line[i]);
      }
    }
    if (!closed) continue;
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      found = home + value.substr(5);
    } else if (!value.empty() && value.front() == '/') {
      found = value;
    }
    // A later line for the same key wins, as in the xdg-user-dirs tools.
  }
  return found;
}

std::string choose_download_folder(DesktopProfile profile, const std::string& home,
                                   const std::optional<std::string>& user_dirs_text) {
  if (profile == DesktopProfile::Linux && user_dirs_text) {
    if (auto folder = xdg_user_dir_entry(*user_dirs_text, "XDG_DOWNLOAD_DIR", home)) return *folder;
  }
  return home + "/Downloads";
}

Result<std::string> download_folder(DesktopProfile profile, const UserEnvironment& env) {
  auto home = home_folder(env);
  if (!home) return fail(home.error());
  std::optional<std::string> user_dirs;
  if (profile == DesktopProfile::Linux) {
    if (auto base = config_home(env)) {
      std::ifstream in(*base + "/user-dirs.dirs");
      if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        user_dirs = text.str();
      }
    }
  }
  return choose_download_folder(profile, *home, user_dirs);
}

Result<std::string> publish_without_replacing(const std::string& temp_path, const std::string& folder,
                                              const std::string& name) {
  constexpr unsigned kMaxNumber = 10000;
  for (unsigned number = 0; number <= kMaxNumber; ++number) {
    const std::string candidate = folder + "/" + numbered_name(name, number);
    // An atomic rename that fails when the name is taken; file systems
    // without it get a hard link (which fails the same way) and an unlink.
    if (::renameat2(AT_FDCWD, temp_path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      return candidate;
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
      if (::link(temp_path.c_str(), candidate.c_str()) == 0) {
        ::unlink(temp_path.c_str());
        return candidate;
      }
      error = errno;
    }
    if (error != EEXIST) return fail(os_error_text(error), error);
  }
  return fail("no free name for " + name);
}

}  // namespace tallowmere::platform
