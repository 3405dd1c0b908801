// The update feed document mapped onto a release record. Member names are
// case-sensitive, unknown members are ignored, a known member given twice is
// refused, and the texts of every mapping error are the ones a manual check
// shows to the user.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lib/rfc3339.h"
#include "lib/semver.h"
#include "services/updater/common/update_error.h"
#include "services/updater/feed/feed_json.h"

namespace tallowmere::updater {

struct PlatformEntry {
  std::string url;  // serialised absolute URL
  std::string signature;
  bool operator==(const PlatformEntry&) const = default;
};

// Platform key -> entry, in document order.
using PlatformMap = std::vector<std::pair<std::string, PlatformEntry>>;

struct ReleaseRecord {
  semver::Version version;
  std::optional<std::string> notes;
  std::optional<rfc3339::DateTime> pub_date;
  // Map form, or one entry that serves every platform (flat form).
  std::variant<PlatformMap, PlatformEntry> payload;
};

// Maps a parsed document; every error is FeedMapping.
UpdateResult<ReleaseRecord> map_release(const JsonNode& document);

// The entry for the first platform key present (map form), or the flat
// entry. NoPlatformEntry when a map holds none of the keys.
UpdateResult<PlatformEntry> select_platform_entry(const ReleaseRecord& release, const std::vector<std::string>& keys);

// The keys as a list: ["linux-x86_64-app", "linux-x86_64"].
std::string format_platform_keys(const std::vector<std::string>& keys);

}  // namespace tallowmere::updater
