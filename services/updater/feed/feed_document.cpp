/*
 * Turns a parsed JSON feed into a ReleaseRecord and later picks the entry for a platform from it.
 * map_release walks the top-level members once, converting the version, notes and date on the way
 * and only remembering where the others are. After the walk it decides between the map form and
 * the flat form and fills the payload. Each URL passes through absolute_url, so both forms get the
 * same https rule.
 */
#include "services/updater/feed/feed_document.h"

#include <fmt/format.h>

#include <array>
#include <set>

#include "lib/url.h"
#include "services/updater/feed/feed_endpoint.h"

namespace tallowmere::updater {

namespace {

Unexpected<UpdateError> mapping_error(std::string message) {
  return update_fail(UpdateErrorKind::FeedMapping, std::move(message));
}

Unexpected<UpdateError> type_error(const JsonNode& node, std::string_view expected) {
  return mapping_error(fmt::format("invalid type: {}, expected {}", describe_json(node), expected));
}

// Returns the parser's serialised form, not the text of the feed, and tests the scheme on that
// same form. require_https gives an error without a kind, so its message is wrapped as FeedMapping
// here.
UpdateResult<std::string> absolute_url(const std::string& text) {
  auto parsed = url::Url::parse(text);
  if (!parsed) return mapping_error(parsed.error().message);
  if (auto secure = require_https(parsed->href()); !secure) return mapping_error(secure.error().message);
  return parsed->href();
}

// Works in two passes: the loop only notes where the two members are, and the checks follow. A
// duplicate is therefore reported ahead of a missing or wrongly typed member: two numeric `url`
// members give "duplicate field", not "invalid type".
UpdateResult<PlatformEntry> map_platform_entry(const JsonNode& node) {
  if (!node.is_object()) return type_error(node, "struct PlatformEntry");
  const JsonNode* url = nullptr;
  const JsonNode* signature = nullptr;
  for (const auto& [name, value] : node.members) {
    // `slot` points at the local pointer to fill, or is null for a name that is not used here,
    // which is then skipped.
    const JsonNode** slot = name == "url" ? &url : name == "signature" ? &signature : nullptr;
    if (!slot) continue;
    if (*slot) return mapping_error(fmt::format("duplicate field `{}`", name));
    *slot = &value;
  }
  if (!url) return mapping_error("missing field `url`");
  if (!signature) return mapping_error("missing field `signature`");
  if (!url->is_string()) return type_error(*url, "a string");
  if (!signature->is_string()) return type_error(*signature, "a string");
  auto href = absolute_url(url->text);
  if (!href) return fail(href.error());
  // The signature is taken over as text; whether it is valid Base64 is not tested here.
  return PlatformEntry{*href, signature->text};
}

// One faulty entry fails the whole map, even if it belongs to a platform nobody asks for. An empty
// object is accepted and gives an empty map, for which select_platform_entry then reports
// NoPlatformEntry.
UpdateResult<PlatformMap> map_platforms(const JsonNode& node) {
  if (!node.is_object()) return type_error(node, "a map");
  PlatformMap map;
  std::set<std::string> seen;
  for (const auto& [key, value] : node.members) {
    // The key is recorded before its value is mapped, so a repeated key is refused without looking
    // at the second value.
    if (!seen.insert(key).second) return mapping_error(fmt::format("duplicate field `{}`", key));
    auto entry = map_platform_entry(value);
    if (!entry) return fail(entry.error());
    map.emplace_back(key, std::move(*entry));
  }
  return map;
}

UpdateResult<semver::Version> map_version(const JsonNode& node) {
  if (!node.is_string()) return type_error(node, "a string");
  // Each leading lowercase 'v' is dropped before parsing: "v1.2.3" and "vv1.2.3" both read as
  // 1.2.3, while "V1.2.3" reaches the parser unchanged.
  std::string_view text = node.text;
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  auto version = semver::Version::parse(text);
  if (!version) return mapping_error(version.error().message);
  return std::move(*version);
}

// A member that may be a string or null: nullopt for null.
UpdateResult<std::optional<std::string>> optional_string(const JsonNode& node) {
  if (node.is_null()) return std::optional<std::string>();
  if (!node.is_string()) return type_error(node, "a string");
  return std::optional<std::string>(node.text);
}

}  // namespace

UpdateResult<ReleaseRecord> map_release(const JsonNode& document) {
  if (!document.is_object()) return type_error(document, "struct RemoteRelease");

  // The enumerators index both kNames and `found`, so their order must match the order of the
  // names; a new field goes before FieldCount in both lists.
  enum Field { Version, Notes, PubDate, Platforms, Url, Signature, FieldCount };
  static constexpr std::array<std::string_view, FieldCount> kNames = {"version",   "notes", "pub_date",
                                                                      "platforms", "url",   "signature"};
  // A null pointer means the member has not been seen. A member whose value is JSON null still has
  // a node, so it counts as seen and a second one is a duplicate.
  std::array<const JsonNode*, FieldCount> found{};

  ReleaseRecord release;
  for (const auto& [name, value] : document.members) {
    // "name" is another name of "version": both at once is a duplicate of "version".
    std::string_view field_name = name == "name" ? std::string_view("version") : std::string_view(name);
    int field = -1;
    for (int i = 0; i < FieldCount; ++i) {
      if (kNames[i] == field_name) field = i;
    }
    if (field < 0) continue;
    if (found[field]) return mapping_error(fmt::format("duplicate field `{}`", field_name));
    found[field] = &value;

    // Members are read as they come, so the first faulty one is reported.
    switch (field) {
      case Version: {
        auto version = map_version(value);
        if (!version) return fail(version.error());
        release.version = std::move(*version);
        break;
      }
      case Notes: {
        auto notes = optional_string(value);
        if (!notes) return fail(notes.error());
        release.notes = std::move(*notes);
        break;
      }
      case PubDate: {
        auto text = optional_string(value);
        if (!text) return fail(text.error());
        // A null date passes and leaves pub_date empty; only a string that does not parse is an
        // error.
        if (*text) {
          auto date = rfc3339::parse(**text);
          if (!date) return mapping_error(fmt::format("invalid value for `pub_date`: {}", date.error().message));
          release.pub_date = *date;
        }
        break;
      }
      default:
        // "platforms", "url" and "signature" are read once the form is known.
        break;
    }
  }
  // Both forms need a version, so this is settled before the form is chosen. A null version never
  // gets here, since map_version has already refused it.
  if (!found[Version]) return mapping_error("missing field `version`");

  // `platforms` set to null counts as absent and leads to the flat form below; an empty object
  // does not, and selects the map form.
  if (found[Platforms] && !found[Platforms]->is_null()) {
    // Map form: top-level "url" and "signature" are ignored.
    auto map = map_platforms(*found[Platforms]);
    if (!map) return fail(map.error());
    release.payload = std::move(*map);
    return release;
  }

  // An absent member and a null one both become nullopt here, so they share the error text below.
  auto url = found[Url] ? optional_string(*found[Url]) : UpdateResult<std::optional<std::string>>(std::nullopt);
  if (!url) return fail(url.error());
  if (!*url) return mapping_error("the `url` field was not set on the updater response");
  // The URL is settled completely before the signature is read, so a flat document lacking both
  // reports `url`.
  auto href = absolute_url(**url);
  if (!href) return fail(href.error());

  auto signature =
      found[Signature] ? optional_string(*found[Signature]) : UpdateResult<std::optional<std::string>>(std::nullopt);
  if (!signature) return fail(signature.error());
  if (!*signature) return mapping_error("the `signature` field was not set on the updater response");

  release.payload = PlatformEntry{*href, **signature};
  return release;
}

std::string format_platform_keys(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (char c : keys[i]) {
      // Quotes and backslashes inside a key are escaped so the list stays unambiguous: the key a"b
      // is shown as "a\"b". An empty list gives [].
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += ']';
  return out;
}

UpdateResult<PlatformEntry> select_platform_entry(const ReleaseRecord& release, const std::vector<std::string>& keys) {
  // A flat entry is returned without consulting the keys.
  if (const auto* flat = std::get_if<PlatformEntry>(&release.payload)) return *flat;
  const auto& map = std::get<PlatformMap>(release.payload);
  // The keys form the outer loop, so their order decides and not the document's: with
  // "linux-x86_64-app" asked before "linux-x86_64", the first wins even if the map lists it last.
  for (const auto& key : keys) {
    for (const auto& [name, entry] : map) {
      if (name == key) return entry;
    }
  }
  return update_fail(UpdateErrorKind::NoPlatformEntry,
                     fmt::format("None of the fallback platforms `{}` were found in the response `platforms` object",
                                 format_platform_keys(keys)));
}

}  // namespace tallowmere::updater
