// The permission decisions of the main window's pages: which pages may ask
// for a capability at all (https pages of the hosted application and its
// subdomains), what a remembered decision answers, the prompt's text, and the
// file of remembered decisions in the app's configuration folder.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/result.h"
#include "shell/permission.h"

namespace tallowmere::permissions {

// Remembered decisions: (origin, capability key) -> allowed. The keys are
// "microphone", "camera", "screen", "location" and "clipboard"; microphone
// and camera together are the two keys.
using Decisions = std::map<std::pair<std::string, std::string>, bool>;

inline constexpr const char* kFileName = "site-permissions.json";

// The keys a capability is remembered under.
std::vector<std::string> capability_keys(shell::Capability capability);

// How the prompt names the capability: "microphone", "camera", "microphone
// and camera", "screen", "location", "clipboard".
std::string_view capability_text(shell::Capability capability);

// The origin that may ask from this page: an https address on an app host
// gives its origin ("https://host[:port]"); anything else nothing.
std::optional<std::string> asking_origin(const std::string& page_url);

// A page that may not ask is denied; a remembered denial of any of the
// capability's keys denies, remembered allowances of all of them allow;
// otherwise the user is asked "{host} wants to use your {capability}".
shell::PermissionVerdict decide_permission(const shell::PermissionRequest& request, const Decisions& decisions);

// The Permissions API's state: for an origin that may ask, the remembered
// decision of the named permission ("microphone", "camera", "geolocation",
// "clipboard-read", "display-capture") or nothing ("prompt"); an origin that
// may not ask is denied. Other names are not answered (nothing).
std::optional<bool> answer_query(const shell::PermissionQuery& query, const Decisions& decisions);

// The file's text and back. A text that is not a valid file (not JSON, a
// wrong shape, a wrong version) gives no decisions; entries with a wrong
// shape are dropped one by one.
Decisions parse_decisions(std::string_view text);
std::string decisions_text(const Decisions& decisions);

// The remembered decisions of one user, kept in the file at `path`: read once
// when made (a missing, unreadable or damaged file is empty), written whole
// after each change, readable by the user alone (0600), through a temporary
// file renamed over the old one so that a crash leaves the old or the new
// file, never half of one. Safe to use from any thread.
class SitePermissions {
 public:
  explicit SitePermissions(std::string path);

  Decisions decisions() const;
  // Remembers the answer for every key of the capability at the origin.
  Status remember(const std::string& origin, shell::Capability capability, bool allowed);
  // Forgets every decision of the origin.
  Status forget(const std::string& origin);

 private:
  Status save_locked() const;

  std::string path_;
  mutable std::mutex mutex_;
  Decisions decisions_;
};

// The decisions file of this user: <config home>/<identifier>/site-permissions.json.
Result<std::string> default_file(const std::string& identifier);

}  // namespace tallowmere::permissions
