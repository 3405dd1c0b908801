// Unpacking an update package. Each input is unpacked into a fresh folder
// inside a fresh parent folder; whatever the package holds, nothing may appear
// or change outside that folder (the parent, and a sentinel folder beside it
// that a link could point at). A refused package is an IoFailure with a text.
//
// Input: the first byte chooses the form.
//   even  the rest is the package bytes as they are (gzip, tar or anything);
//   odd   the rest is a list of entries, one per line, written into a tar
//         archive here (bit 1: gzip it, bits 2-3: ustar / PAX / GNU), so the
//         fuzzer reaches the extractor's path rules past the tar checksums:
//           <type><mode digit><path>[\t<link target or file text>]
//         type f file, d directory, l symbolic link, h hard link.
// fuzz-link: tm_services
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "services/updater/install/install_extract.h"

namespace fs = std::filesystem;
namespace up = tallowmere::updater;

namespace {

// Path (relative to the root) -> what it is, its size and content for files,
// and its target for links: enough to see anything written or replaced.
std::map<std::string, std::string> snapshot(const fs::path& root, const fs::path& skip) {
  std::map<std::string, std::string> seen;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    if (p == skip) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    std::string info;
    if (::lstat(p.c_str(), &st) != 0) {
      info = "gone";
    } else {
      info = std::to_string(st.st_mode) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_nlink) + ":" +
             std::to_string(st.st_mtim.tv_sec);
      if (S_ISLNK(st.st_mode)) info += ":" + fs::read_symlink(p, ec).string();
    }
    seen[fs::relative(p, root, ec).string()] = info;
  }
  return seen;
}

std::vector<std::uint8_t> build_archive(std::string_view spec, unsigned options) {
  std::vector<std::uint8_t> out(1 << 20);
  std::size_t used = 0;
  archive* w = archive_write_new();
  switch ((options >> 2) & 3) {
    case 1:
      archive_write_set_format_pax_restricted(w);
      break;
    case 2:
      archive_write_set_format_gnutar(w);
      break;
    default:
      archive_write_set_format_ustar(w);
      break;
  }
  if (options & 2) archive_write_add_filter_gzip(w);
  archive_write_set_bytes_in_last_block(w, 1);
  if (archive_write_open_memory(w, out.data(), out.size(), &used) != ARCHIVE_OK) {
    archive_write_free(w);
    return {};
  }
  while (!spec.empty()) {
    std::string_view line = spec.substr(0, spec.find('\n'));
    spec.remove_prefix(line.size() < spec.size() ? line.size() + 1 : spec.size());
    if (line.size() < 3) continue;
    char type = line[0];
    mode_t mode = 0700 | ((line[1] & 7) << 3) | (line[1] & 7) | ((line[1] & 8) ? S_ISUID : 0);
    std::string_view rest = line.substr(2);
    std::string path(rest.substr(0, rest.find('\t')));
    std::string extra = rest.find('\t') == std::string_view::npos ? "" : std::string(rest.substr(rest.find('\t') + 1));
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, path.c_str());
    archive_entry_set_mtime(e, 1700000000, 0);
    switch (type) {
      case 'd':
        archive_entry_set_filetype(e, AE_IFDIR);
        archive_entry_set_perm(e, mode);
        break;
      case 'l':
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_perm(e, 0777);
        archive_entry_set_symlink(e, extra.c_str());
        break;
      case 'h':
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, mode);
        archive_entry_set_hardlink(e, extra.c_str());
        break;
      default:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, mode);
        archive_entry_set_size(e, static_cast<la_int64_t>(extra.size()));
        break;
    }
    bool written = archive_write_header(w, e) >= ARCHIVE_WARN;
    if (written && type == 'f' && !extra.empty()) archive_write_data(w, extra.data(), extra.size());
    archive_entry_free(e);
  }
  archive_write_close(w);
  archive_write_free(w);
  out.resize(used);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::uint8_t> package;
  if (data[0] & 1) {
    package = build_archive(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), data[0]);
  } else {
    package.assign(data + 1, data + size);
  }

  char parent_template[] = "/tmp/tm-extract-fuzz-XXXXXX";
  TM_FUZZ_CHECK(::mkdtemp(parent_template) != nullptr);
  const fs::path parent(parent_template);
  const fs::path target = parent / "target";
  // A folder a link in the package might try to reach, with a file in it.
  fs::create_directories(parent / "outside" / "sub");
  {
    FILE* f = std::fopen((parent / "outside" / "file").c_str(), "w");
    if (f) {
      std::fputs("keep", f);
      std::fclose(f);
    }
  }
  fs::create_directory(target);
  const auto before = snapshot(parent, target);

  auto result = up::extract_package(package, target);
  if (!result.ok()) {
    TM_FUZZ_CHECK(result.error().kind == up::UpdateErrorKind::IoFailure);
    TM_FUZZ_CHECK(!result.error().text().empty());
  }
  TM_FUZZ_CHECK(snapshot(parent, target) == before);
  // Nothing above the parent either: the folder it sits in keeps its entry.
  TM_FUZZ_CHECK(fs::is_directory(parent / "outside" / "sub"));

  // Nothing in the target is setuid or setgid.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(target, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
      TM_FUZZ_CHECK((st.st_mode & (S_ISUID | S_ISGID)) == 0);
    }
  }

  // Owner rights back on every folder, then away with it all.
  ::chmod(target.c_str(), 0700);
  for (auto it = fs::recursive_directory_iterator(target, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(parent, ec);
  return 0;
}
