/*
 * Turns text into Url objects and answers questions about their scheme and origin. Parsing works
 * on a Record: a base Url is first turned back into one, the parser takes it with the input, and
 * the result becomes a Url that keeps the serialised address and path beside the separate parts.
 * One scheme table serves both the special-scheme test and the default ports.
 */
#include "lib/url.h"

#include <array>

#include "lib/url/record.h"

namespace tallowmere::url {

namespace {

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> port;
};

constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  for (const auto& special : kSpecialSchemes) {
    if (special.name == scheme) return true;
  }
  return false;
}

// The result is empty both for a scheme outside the table and for "file", which is special but has
// no default port.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  for (const auto& special : kSpecialSchemes) {
    if (special.name == scheme) return special.port;
  }
  return std::nullopt;
}

// Moves parsed records into Url objects and back.
struct UrlBuilder {
  static Url from_record(detail::Record&& record) {
    Url url;
    // Both serialisers read the record, so they must run before the moves below take its strings.
    url.href_ = detail::serialize(record);
    url.path_ = detail::serialize_path(record);
    url.opaque_path_ = record.has_opaque_path;
    url.scheme_ = std::move(record.scheme);
    url.username_ = std::move(record.username);
    url.password_ = std::move(record.password);
    if (record.host) {
      url.host_kind_ = record.host->kind;
      url.host_ = std::move(record.host->serialized);
    }
    url.port_ = record.port;
    url.query_ = std::move(record.query);
    url.fragment_ = std::move(record.fragment);
    return url;
  }

  static detail::Record to_record(const Url& url) {
    detail::Record record;
    record.scheme = url.scheme_;
    record.username = url.username_;
    record.password = url.password_;
    // An empty host stays a present host; only the kind None becomes an absent one.
    if (url.host_kind_ != HostKind::None) record.host = detail::Host{url.host_kind_, url.host_};
    record.port = url.port_;
    record.has_opaque_path = url.opaque_path_;
    if (url.opaque_path_) {
      record.opaque_path = url.path_;
    } else if (!url.path_.empty()) {
      // A serialised path is "/" before every segment, and no segment holds a '/'.
      std::size_t start = 1;
      // "/a//b" gives "a", "" and "b", and "/" gives one empty segment, while an empty path gives
      // no segment at all.
      while (true) {
        const std::size_t slash = url.path_.find('/', start);
        if (slash == std::string::npos) {
          record.path.push_back(url.path_.substr(start));
          break;
        }
        record.path.push_back(url.path_.substr(start, slash - start));
        start = slash + 1;
      }
    }
    record.query = url.query_;
    record.fragment = url.fragment_;
    return record;
  }
};

Result<Url> Url::parse(std::string_view input, const Url* base) {
  std::optional<detail::Record> base_record;
  if (base != nullptr) base_record = UrlBuilder::to_record(*base);
  auto record = detail::parse_record(input, base_record ? &*base_record : nullptr);
  if (!record) return fail(record.error());
  return UrlBuilder::from_record(std::move(*record));
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::string Url::origin() const {
  if (scheme_ == "blob") {
    // The origin of the URL in the path, when that is an http(s) URL.
    auto inner = Url::parse(path_);
    // The inner scheme must be http or https, so the recursion stops after one level and a blob
    // inside a blob gives "null".
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "ftp" || scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss") {
    std::string out = scheme_ + "://" + host_;
    if (port_) out += ":" + std::to_string(*port_);
    return out;
  }
  // "file" ends here too, although it is a special scheme; the result is the text "null", not an
  // empty string.
  return "null";
}

}  // namespace tallowmere::url
