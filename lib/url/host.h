// The URL Standard's host parser and host serialiser.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "lib/url.h"

namespace tallowmere::url::detail {

struct Host {
  HostKind kind = HostKind::None;
  std::string serialized;  // as the URL serialiser writes it (IPv6 in brackets)
};

// input: the host text as UTF-8 (percent-encoded bytes still encoded).
// is_opaque: true for non-special schemes (opaque-host parsing).
Result<Host> parse_host(std::string_view input, bool is_opaque);

// The pieces of the IPv6 parser and the IPv4 parser, exposed for tests.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);
bool ends_in_a_number(std::string_view input);
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);

}  // namespace tallowmere::url::detail
