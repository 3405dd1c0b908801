#include "lib/unique_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tallowmere {

namespace {

// Bytes of a UTF-8 lead byte's sequence; 1 for anything else.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

// Renames from to to unless to exists, atomically: 0, or -1 with errno (EEXIST
// when the name is taken).
int rename_without_replacing(const char* from, const char* to) {
#if defined(__APPLE__)
  return ::renamex_np(from, to, RENAME_EXCL);
#else
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#endif
}

}  // namespace

std::string utf8_prefix(std::string_view text, std::size_t limit) {
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t length = sequence_length(static_cast<unsigned char>(text[end]));
    if (end + length > text.size()) length = 1;
    if (end + length > limit) break;
    end += length;
  }
  return std::string(text.substr(0, end));
}

std::string numbered_name(const std::string& name, unsigned number) {
  if (number == 0) return name;
  std::size_t dot = name.rfind('.');
  if (dot == 0) dot = std::string::npos;
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  const std::string mark = " (" + std::to_string(number) + ")";
  // An extension so long that the mark and the start of the stem would not
  // fit beside it is shortened first (a lone dot left of it goes), so that
  // every number gives a name that fits.
  const std::size_t stem_kept = std::min(stem.size(), kNumberedStemBytes);
  if (mark.size() + stem_kept + extension.size() > kMaxFileNameBytes) {
    extension = utf8_prefix(extension, kMaxFileNameBytes - mark.size() - stem_kept);
    if (extension == ".") extension.clear();
  }
  const std::size_t room =
      kMaxFileNameBytes > mark.size() + extension.size() ? kMaxFileNameBytes - mark.size() - extension.size() : 0;
  if (stem.size() > room) stem = utf8_prefix(stem, room);
  return stem + mark + extension;
}

Result<std::string> publish_without_replacing(const std::string& temp_path, const std::string& folder,
                                              const std::string& name) {
  constexpr unsigned kMaxNumber = 10000;
  for (unsigned number = 0; number <= kMaxNumber; ++number) {
    const std::string candidate = folder + "/" + numbered_name(name, number);
    // An atomic rename that fails when the name is taken; file systems
    // without it get a hard link (which fails the same way) and an unlink.
    if (rename_without_replacing(temp_path.c_str(), candidate.c_str()) == 0) {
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
    if (error != EEXIST) return fail(std::strerror(error), error);
  }
  return fail("no free name for " + name);
}

}  // namespace tallowmere
