/*
 * Settles permission requests by pure functions over a map of remembered answers, and keeps that
 * map on disk. The constructor reads the file once; after that decisions() hands out copies, which
 * decide_permission and answer_query judge without a lock, while remember and forget change the
 * map under the mutex and rewrite the whole file. asking_origin is the one gate for pages, queries
 * and file entries alike, so an origin it refuses is denied whatever the file says.
 */
#include "src/permissions/site_permissions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "lib/url.h"
#include "platform/os_profile.h"
#include "platform/paths.h"
#include "platform/user_files.h"
#include "src/navigation/address.h"

namespace tallowmere::permissions {

namespace {

// A file with another number reads as no decisions, and the next save replaces it.
constexpr int kVersion = 1;

// Must list every key capability_keys can return: one missing here would be saved but dropped when
// the file is next read.
bool is_key(const std::string& key) {
  return key == "microphone" || key == "camera" || key == "screen" || key == "location" || key == "clipboard";
}

std::optional<std::string> query_key(const std::string& name) {
  if (name == "microphone" || name == "camera") return name;
  if (name == "geolocation") return "location";
  if (name == "clipboard-read") return "clipboard";
  if (name == "display-capture") return "screen";
  return std::nullopt;
}

}  // namespace

// The pair splits into its two keys, so allowing microphone and camera together also settles a
// later request for the microphone alone.
std::vector<std::string> capability_keys(shell::Capability capability) {
  switch (capability) {
    case shell::Capability::Microphone:
      return {"microphone"};
    case shell::Capability::Camera:
      return {"camera"};
    case shell::Capability::MicrophoneAndCamera:
      return {"microphone", "camera"};
    case shell::Capability::Screen:
      return {"screen"};
    case shell::Capability::Location:
      return {"location"};
    case shell::Capability::Clipboard:
      return {"clipboard"};
  }
  return {};
}

std::string_view capability_text(shell::Capability capability) {
  switch (capability) {
    case shell::Capability::Microphone:
      return "microphone";
    case shell::Capability::Camera:
      return "camera";
    case shell::Capability::MicrophoneAndCamera:
      return "microphone and camera";
    case shell::Capability::Screen:
      return "screen";
    case shell::Capability::Location:
      return "location";
    case shell::Capability::Clipboard:
      return "clipboard";
  }
  return "";
}

// The result is the parsed address's own spelling of the origin, which then serves as the map key.
std::optional<std::string> asking_origin(const std::string& page_url) {
  auto page = url::Url::parse(page_url);
  if (!page || page->scheme() != "https" || !navigation::is_app_host(*page)) return std::nullopt;
  return page->origin();
}

shell::PermissionVerdict decide_permission(const shell::PermissionRequest& request, const Decisions& decisions) {
  using Kind = shell::PermissionVerdict::Kind;
  auto origin = asking_origin(request.page_url);
  if (!origin) return {Kind::Deny, ""};
  bool all_allowed = true;
  // A missing key only clears the flag and the loop goes on, because a later key may hold a
  // denial: with the microphone unknown and the camera refused, the pair is denied, not asked
  // about.
  for (const auto& key : capability_keys(request.capability)) {
    auto found = decisions.find({*origin, key});
    if (found == decisions.end()) {
      all_allowed = false;
    } else if (!found->second) {
      return {Kind::Deny, ""};
    }
  }
  if (all_allowed) return {Kind::Allow, ""};
  auto page = url::Url::parse(request.page_url);
  return {Kind::Ask, page->host() + " wants to use your " + std::string(capability_text(request.capability))};
}

std::optional<bool> answer_query(const shell::PermissionQuery& query, const Decisions& decisions) {
  auto key = query_key(query.name);
  if (!key) return std::nullopt;
  // The query's origin is judged as the page address it serialises.
  auto origin = asking_origin(query.origin + "/");
  // The text must equal its own parsed origin: one with a path after the host comes back without
  // it, differs and is denied. False means denied, nothing means no decision yet.
  if (!origin || *origin != query.origin) return false;
  auto found = decisions.find({*origin, *key});
  if (found == decisions.end()) return std::nullopt;
  return found->second;
}

Decisions parse_decisions(std::string_view text) {
  Decisions out;
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  auto version = doc.find("version");
  // The integer test comes first because get<int> throws on a value such as a string.
  if (version == doc.end() || !version->is_number_integer() || version->get<int>() != kVersion) return {};
  auto list = doc.find("decisions");
  if (list == doc.end() || !list->is_array()) return {};
  for (const auto& entry : *list) {
    if (!entry.is_object()) continue;
    auto origin = entry.find("origin");
    auto capability = entry.find("capability");
    auto allowed = entry.find("allowed");
    if (origin == entry.end() || !origin->is_string() || capability == entry.end() || !capability->is_string() ||
        allowed == entry.end() || !allowed->is_boolean())
      continue;
    const auto origin_text = origin->get<std::string>();
    const auto key = capability->get<std::string>();
    // Only origins that may ask are kept: a file edited to name another
    // site answers nothing for it.
    if (!is_key(key) || asking_origin(origin_text + "/") != origin_text) continue;
    // If two entries share origin and key, the later one wins.
    out[{origin_text, key}] = allowed->get<bool>();
  }
  return out;
}

std::string decisions_text(const Decisions& decisions) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [where, allowed] : decisions) {
    list.push_back({{"origin", where.first}, {"capability", where.second}, {"allowed", allowed}});
  }
  nlohmann::json doc = {{"version", kVersion}, {"decisions", list}};
  return doc.dump(2) + "\n";
}

SitePermissions::SitePermissions(std::string path) : path_(std::move(path)) {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  decisions_ = parse_decisions(text.str());
}

// Returns a copy taken under the lock, so the caller's view does not shift while another thread
// remembers an answer.
Decisions SitePermissions::decisions() const {
  std::lock_guard lock(mutex_);
  return decisions_;
}

// The map changes before the save, so when writing fails the caller gets the error but the answer
// still counts in this process. The origin is not checked here; pass one from asking_origin.
Status SitePermissions::remember(const std::string& origin, shell::Capability capability, bool allowed) {
  std::lock_guard lock(mutex_);
  for (const auto& key : capability_keys(capability)) decisions_[{origin, key}] = allowed;
  return save_locked();
}

Status SitePermissions::forget(const std::string& origin) {
  std::lock_guard lock(mutex_);
  bool changed = false;
  for (auto it = decisions_.begin(); it != decisions_.end();) {
    if (it->first.first == origin) {
      // erase returns the next entry, since the erased iterator is no longer valid.
      it = decisions_.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  return changed ? save_locked() : Status{};
}

// The caller holds mutex_, as the map is read here without locking.
Status SitePermissions::save_locked() const {
  if (path_.empty()) return fail("cannot write the site permissions: there is no configuration folder");
  const auto slash = path_.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto made = platform::make_folder(path_.substr(0, slash), true); !made) return made;
  }
  const std::string text = decisions_text(decisions_);
  // mkstemp fills in the X's. Staying in the same folder keeps the rename within one file system,
  // where it is atomic.
  std::string temp = path_ + ".XXXXXX";
  const int fd = mkstemp(temp.data());  // 0600, a name of its own beside the file
  if (fd < 0) return fail(std::string("cannot write the site permissions: ") + std::strerror(errno));
  const char* data = text.data();
  std::size_t left = text.size();
  bool ok = true;
  while (left > 0) {
    const ssize_t n = write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // write may take fewer bytes than asked: of 100 with 60 taken, the next round sends the last
    // 40.
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // Keeps a failed write's errno, which close and unlink below could overwrite.
  const int error = ok ? 0 : errno;
  if (ok && fsync(fd) != 0) ok = false;
  close(fd);
  if (!ok || std::rename(temp.c_str(), path_.c_str()) != 0) {
    const int why = error != 0 ? error : errno;
    unlink(temp.c_str());
    return fail(std::string("cannot write the site permissions: ") + std::strerror(why));
  }
  return {};
}

Result<std::string> default_file(const std::string& identifier) {
  auto folder = platform::app_data_folder(platform::host_profile(), platform::UserEnvironment::process(), identifier);
  if (!folder) return fail(folder.error());
  return *folder + "/" + kFileName;
}

}  // namespace tallowmere::permissions
