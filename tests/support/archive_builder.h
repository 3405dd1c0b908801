// Builds gzip-compressed tar archives in memory with libarchive's writer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace tallowmere::testing {

struct TarEntry {
  enum class Kind { File, Dir, Symlink, Hardlink, Fifo };
  Kind kind = Kind::File;
  std::string path;
  std::string data;  // file contents, or the link target
  mode_t perm = 0644;
  std::time_t mtime = 1'600'000'000;
};

enum class TarFormat { Pax, Gnu, Ustar };

std::vector<std::uint8_t> make_tar_gz(const std::vector<TarEntry>& entries, TarFormat format = TarFormat::Pax);

TarEntry file(std::string path, std::string data, mode_t perm = 0644, std::time_t mtime = 1'600'000'000);
TarEntry dir(std::string path, mode_t perm = 0755, std::time_t mtime = 1'600'000'000);
TarEntry symlink(std::string path, std::string target);
TarEntry hardlink(std::string path, std::string target);

}  // namespace tallowmere::testing
