#include "platform/download_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "lib/diag.h"
#include "lib/file_lock.h"
#include "lib/unique_file.h"

namespace tallowmere::platform {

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
    // The bidirectional embeddings and overrides U+202A..U+202E (E2 80 AA ..
    // E2 80 AE) and isolates U+2066..U+2069 (E2 81 A6 .. E2 81 A9): they make
    // a name read otherwise than it is ("invoice\u202Efdp.desktop").
    if (byte == 0xE2 && i + 2 < suggested.size()) {
      const auto second = static_cast<unsigned char>(suggested[i + 1]);
      const auto third = static_cast<unsigned char>(suggested[i + 2]);
      if ((second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9)) {
        i += 2;
        continue;
      }
    }
    kept.push_back(static_cast<char>(byte));
  }
  std::size_t first = kept.find_first_not_of('.');
  kept = first == std::string::npos ? std::string() : kept.substr(first);
  kept = utf8_prefix(kept, kMaxFileNameBytes);
  // Trailing dots and blanks: a name that seems to end in its extension
  // ends there (and some file systems drop them silently).
  const std::size_t last = kept.find_last_not_of(". ");
  kept.resize(last == std::string::npos ? 0 : last + 1);
  return kept.empty() ? std::string(kDefaultDownloadName) : kept;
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

std::string choose_download_folder(OsProfile profile, const std::string& home,
                                   const std::optional<std::string>& user_dirs_text) {
  if (profile == OsProfile::Linux && user_dirs_text) {
    if (auto folder = xdg_user_dir_entry(*user_dirs_text, "XDG_DOWNLOAD_DIR", home)) return *folder;
  }
  return home + "/Downloads";
}

Result<std::string> download_folder(OsProfile profile, const UserEnvironment& env) {
  auto home = home_folder(env);
  if (!home) return fail(home.error());
  std::optional<std::string> user_dirs;
  if (profile == OsProfile::Linux) {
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

std::vector<std::string> remove_abandoned_downloads(const std::string& folder,
                                                    std::chrono::system_clock::time_point before) {
  std::vector<std::string> removed;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  if (!listing) return removed;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(kPartialDownloadPrefix)) continue;
    const std::string path = folder + "/" + std::string(name);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    const auto changed =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    if (changed >= before) continue;
    // The engine writes the bytes into a file of its own beside the one
    // given to it ("<name>.wkdownload") and renames it over that one at the
    // end: such a file belongs to the download whose file its name starts
    // with, and stays while that one is held.
    // The download's own name has no dot after the prefix (mkstemp's random
    // characters are letters and digits).
    const std::size_t owner_end = name.find('.', kPartialDownloadPrefix.size());
    if (owner_end != std::string_view::npos) {
      const std::string owner = folder + "/" + std::string(name.substr(0, owner_end));
      struct stat owner_info {};
      if (::lstat(owner.c_str(), &owner_info) == 0 && S_ISREG(owner_info.st_mode) && !FileLock::try_acquire(owner)) {
        continue;
      }
    }
    // Held while the file is unlinked: the same file, and nobody writes it.
    auto lock = FileLock::try_acquire(path);
    if (!lock) continue;
    struct stat locked {};
    if (::fstat(lock->fd(), &locked) != 0 || locked.st_dev != info.st_dev || locked.st_ino != info.st_ino) continue;
    if (::unlink(path.c_str()) == 0) {
      diag("downloads: removed the unfinished {}", path);
      removed.push_back(path);
    }
  }
  return removed;
}

}  // namespace tallowmere::platform
