// The update feed document: JSON read into the ordered tree, then mapped onto a
// release record. The tree reader agrees with nlohmann-json's own validator
// (apart from its nesting limit); every mapping failure is a FeedMapping error
// with a text; an accepted release has a version that prints and re-parses to
// itself, and the entry chosen for this platform holds an absolute URL that
// serialises to itself.
// fuzz-link: tm_services
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz/fuzz_check.h"
#include "lib/url.h"
#include "services/updater/feed/feed_document.h"
#include "services/updater/feed/feed_json.h"

namespace up = tallowmere::updater;

namespace {

// Deepest nesting of arrays and objects, as nlohmann-json's parser sees it.
int nesting_depth(std::string_view text) {
  int deepest = 0;
  auto note = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    if (event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) {
      deepest = std::max(deepest, depth + 1);
    }
    return false;  // keep nothing: only the depth is wanted
  };
  auto ignored = nlohmann::json::parse(text, note, /*allow_exceptions=*/false);
  (void)ignored;
  return deepest;
}

std::size_t tree_depth(const up::JsonNode& node) {
  std::size_t deepest = 0;
  for (const auto& item : node.items) deepest = std::max(deepest, tree_depth(item));
  for (const auto& member : node.members) deepest = std::max(deepest, tree_depth(member.second));
  bool container = node.kind == up::JsonNode::Kind::Array || node.kind == up::JsonNode::Kind::Object;
  return deepest + (container ? 1 : 0);
}

void check_entry(const up::PlatformEntry& entry) {
  auto url = tallowmere::url::Url::parse(entry.url);
  TM_FUZZ_CHECK(url.ok());
  TM_FUZZ_CHECK(url->href() == entry.url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto document = up::parse_json_document(input);
  const bool valid = nlohmann::json::accept(input);
  if (!document.ok()) {
    TM_FUZZ_CHECK(!document.error().text().empty());
    TM_FUZZ_CHECK(!valid || nesting_depth(input) > static_cast<int>(up::kMaxJsonDepth));
    return 0;
  }
  TM_FUZZ_CHECK(valid);
  TM_FUZZ_CHECK(tree_depth(*document) <= up::kMaxJsonDepth);
  // The tree survives a copy and a move intact.
  up::JsonNode copy = *document;
  up::JsonNode moved = std::move(copy);
  TM_FUZZ_CHECK(up::describe_json(moved) == up::describe_json(*document));

  auto release = up::map_release(*document);
  if (!release.ok()) {
    TM_FUZZ_CHECK(release.error().kind == up::UpdateErrorKind::FeedMapping);
    TM_FUZZ_CHECK(!release.error().text().empty());
    return 0;
  }
  auto version_text = release->version.to_string();
  auto version = tallowmere::semver::Version::parse(version_text);
  TM_FUZZ_CHECK(version.ok() && *version == release->version);

  if (const auto* flat = std::get_if<up::PlatformEntry>(&release->payload)) check_entry(*flat);
  if (const auto* map = std::get_if<up::PlatformMap>(&release->payload)) {
    for (const auto& [key, entry] : *map) check_entry(entry);
  }
  auto chosen = up::select_platform_entry(*release, {"linux-x86_64-app", "linux-x86_64"});
  if (chosen.ok()) {
    check_entry(*chosen);
  } else {
    TM_FUZZ_CHECK(chosen.error().kind == up::UpdateErrorKind::NoPlatformEntry);
  }
  return 0;
}
