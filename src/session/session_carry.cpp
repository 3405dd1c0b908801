/*
 * Hands session cookies from one process to the next through a short-lived private file. The text
 * of encode_cookies is meant for write_carry_file, which puts it in place by a rename;
 * take_carry_file opens the file, deletes it, has judge_carry_file rule on the open descriptor's
 * facts and returns the text for decode_cookies. A refused file is deleted all the same, so it is
 * not tried again.
 */
#include "src/session/session_carry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace tallowmere::session {

namespace {

constexpr const char* kFileName = "session-cookies.json";

Unexpected<Error> os_failure(int error) { return fail(std::strerror(error), error); }

// The cast is needed because the clock's tick may be coarser than a nanosecond.
std::chrono::system_clock::time_point time_of(const timespec& at) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec)));
}

Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // A return of zero sets no errno, so it is reported as a full disk instead of looping for
    // ever.
    if (n <= 0) return os_failure(n < 0 ? errno : ENOSPC);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::optional<std::string> carry_file_path(platform::OsProfile profile, const platform::UserEnvironment& env,
                                           const std::string& identifier) {
  auto runtime = platform::runtime_folder(profile, env);
  // An empty identifier would put the file straight into the runtime folder instead of a folder of
  // its own.
  if (!runtime || identifier.empty()) return std::nullopt;
  return *runtime + "/" + identifier + "/" + kFileName;
}

// Field names and types must match decode_cookies, which refuses the whole text if one is absent.
std::string encode_cookies(const std::vector<shell::Cookie>& cookies) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& c : cookies) {
    list.push_back({{"name", c.name},
                    {"value", c.value},
                    {"domain", c.domain},
                    {"path", c.path},
                    {"secure", c.secure},
                    {"httpOnly", c.http_only},
                    {"sameSite", c.same_site}});
  }
  // Replaced, not refused: a cookie's bytes need not be UTF-8.
  return nlohmann::json{{"cookies", list}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// All or nothing: one malformed cookie discards the rest, while an empty list is valid and gives
// an empty vector.
std::optional<std::vector<shell::Cookie>> decode_cookies(std::string_view text) {
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  const auto list = document.find("cookies");
  if (list == document.end() || !list->is_array()) return std::nullopt;
  std::vector<shell::Cookie> cookies;
  for (const auto& item : *list) {
    if (!item.is_object()) return std::nullopt;
    auto text_of = [&](const char* key) -> std::optional<std::string> {
      auto found = item.find(key);
      if (found == item.end() || !found->is_string()) return std::nullopt;
      return found->get<std::string>();
    };
    auto flag_of = [&](const char* key) -> std::optional<bool> {
      auto found = item.find(key);
      if (found == item.end() || !found->is_boolean()) return std::nullopt;
      return found->get<bool>();
    };
    auto name = text_of("name"), value = text_of("value"), domain = text_of("domain"), path = text_of("path"),
         same_site = text_of("sameSite");
    auto secure = flag_of("secure"), http_only = flag_of("httpOnly");
    if (!name || !value || !domain || !path || !same_site || !secure || !http_only) return std::nullopt;
    if (name->empty() || domain->empty()) return std::nullopt;
    cookies.push_back(shell::Cookie{*name, *value, *domain, *path, *secure, *http_only, *same_site});
  }
  return cookies;
}

Status judge_carry_file(const CarryFileFacts& facts, uid_t user, std::chrono::system_clock::time_point now) {
  if (!facts.regular) return fail("not a regular file");
  if (facts.owner != user) return fail("owned by another user");
  // No bit may be set for group or others: 0600 passes, 0640 leaves 040 and fails.
  if ((facts.mode & 077) != 0) return fail("readable or writable by others");
  // A little leeway for clocks that step: the file was written by this
  // machine's previous process a moment ago.
  if (facts.modified > now + std::chrono::seconds(5)) return fail("written in the future");
  // A file dated 3 s ahead has an age of -3 s and passes here too.
  if (now - facts.modified > kCarryLifetime) return fail("written more than a minute ago");
  if (facts.size > kMaxCarryBytes) return fail("too large");
  return {};
}

Status write_carry_file(const std::string& path, std::string_view text) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  // Makes one level only, so the runtime folder must exist. A folder already there is fine,
  // because it is checked below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return os_failure(errno);
  struct stat info {};
  // lstat does not follow links, so a link to a folder fails the directory test.
  if (::lstat(folder.c_str(), &info) != 0) return os_failure(errno);
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    return fail("the folder of the session file is not this user's private folder");
  }
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return os_failure(errno);
  // The first failure is kept: later steps run only while all is well, except close, which is due
  // either way. A failure up to the rename leaves an earlier file at path untouched.
  Status written = write_all(fd, text);
  if (written && ::fsync(fd) != 0) written = os_failure(errno);
  if (::close(fd) != 0 && written) written = os_failure(errno);
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = os_failure(errno);
  if (!written) ::unlink(temp.c_str());
  return written;
}

// Three outcomes: no file gives success holding nothing, a refused file gives an error, and an
// accepted one gives its text, which may be empty.
Result<std::optional<std::string>> take_carry_file(const std::string& path, std::chrono::system_clock::time_point now) {
  // O_NOFOLLOW refuses a link as the last part of the path, and O_NONBLOCK keeps open from waiting
  // for a writer if a FIFO stands there.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return std::optional<std::string>();
    ::unlink(path.c_str());  // a link or something else in its place: it goes too
    return fail(error == ELOOP ? "not a regular file" : std::strerror(error), error);
  }
  // Deleted first: whatever follows, it is read at most once.
  ::unlink(path.c_str());
  struct stat info {};
  // fstat asks about the open file, so the facts belong to what is read below even though its name
  // is gone.
  Status verdict =
      ::fstat(fd, &info) == 0
          ? judge_carry_file(CarryFileFacts{S_ISREG(info.st_mode), info.st_uid, info.st_mode & 07777,
                                            time_of(info.st_mtim), static_cast<std::uint64_t>(info.st_size)},
                             ::geteuid(), now)
          : Status(os_failure(errno));
  if (!verdict) {
    ::close(fd);
    return fail(verdict.error());
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // The file may grow after fstat, so the size is checked again; text ends at most one buffer
    // over the limit.
    if (text.size() > kMaxCarryBytes) break;
  }
  ::close(fd);
  if (text.size() > kMaxCarryBytes) return fail("too large");
  return std::optional<std::string>(std::move(text));
}

}  // namespace tallowmere::session
