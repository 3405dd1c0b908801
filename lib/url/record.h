// The URL record the parser builds, and its serialiser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"
#include "lib/url/host.h"

namespace tallowmere::url::detail {

struct Record {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<Host> host;  // absent: null host; kind Empty: the empty host
  std::optional<std::uint16_t> port;
  bool has_opaque_path = false;
  std::string opaque_path;        // when has_opaque_path
  std::vector<std::string> path;  // otherwise: the segments
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// The basic URL parser (no state override): input is read as UTF-8.
Result<Record> parse_record(std::string_view input, const Record* base);

std::string serialize_path(const Record& url);
std::string serialize(const Record& url);

}  // namespace tallowmere::url::detail
