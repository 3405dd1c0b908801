#include "services/updater/install/install_leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "lib/diag.h"
#include "lib/file_lock.h"
#include "services/updater/install/install_temp_dir.h"

namespace tallowmere::updater {

namespace {

bool has_leftover_name(const std::string& name) {
  return name.rfind(kBackupPrefix, 0) == 0 || name.rfind(kExtractPrefix, 0) == 0 || name.rfind(kDownloadPrefix, 0) == 0;
}

std::chrono::system_clock::time_point modified_at(const struct stat& info) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

}  // namespace

std::vector<std::filesystem::path> remove_install_leftovers(const std::vector<std::filesystem::path>& folders,
                                                            std::chrono::system_clock::time_point before) {
  std::vector<std::filesystem::path> removed;
  for (const auto& folder : folders) {
    std::error_code ec;
    // Entries are listed, never entered: the iterator follows no link here.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const auto& path = it->path();
      if (!has_leftover_name(path.filename().string())) continue;
      struct stat info {};
      // lstat: a symbolic link named like a leftover is not a directory here.
      if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
      if (info.st_uid != ::geteuid() || modified_at(info) >= before) continue;
      // The owner of a directory in use holds its lock (install_temp_dir.h);
      // the lock is held here while the directory is deleted, so that no
      // one takes the directory up meanwhile.
      auto lock = FileLock::try_acquire(path);
      if (!lock) continue;
      struct stat locked {};
      if (::fstat(lock->fd(), &locked) != 0 || locked.st_dev != info.st_dev || locked.st_ino != info.st_ino) continue;
      remove_tree(path);
      if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        diag("updater: removed the leftover {}", path.string());
        removed.push_back(path);
      }
    }
  }
  return removed;
}

std::chrono::system_clock::time_point process_start_time() {
  // /proc/self/stat field 22: start time in clock ticks after boot; /proc/stat
  // "btime": boot time in seconds since the epoch.
  std::ifstream stat_file("/proc/self/stat");
  std::string stat_line;
  std::getline(stat_file, stat_line);
  const auto close = stat_line.rfind(')');  // the command name may hold spaces
  std::ifstream boot_file("/proc/stat");
  long long boot = -1;
  for (std::string key; boot_file >> key;) {
    if (key == "btime") {
      boot_file >> boot;
      break;
    }
    boot_file.ignore(1 << 20, '\n');
  }
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (close == std::string::npos || boot < 0 || ticks <= 0) return std::chrono::system_clock::now();
  std::istringstream fields(stat_line.substr(close + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  // After the name: field 3 (state) is the first; field 22 is the 20th.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) start_ticks = std::stoull(field);
  }
  if (start_ticks == 0) return std::chrono::system_clock::now();
  const auto since_boot = std::chrono::milliseconds(start_ticks * 1000 / static_cast<unsigned long long>(ticks));
  return std::chrono::system_clock::time_point(std::chrono::seconds(boot)) + since_boot;
}

}  // namespace tallowmere::updater
