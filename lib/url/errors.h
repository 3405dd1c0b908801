// The texts of URL parse failures; they reach users as they are.
#pragma once

namespace tallowmere::url::detail::errors {

inline constexpr const char* kRelativeWithoutBase = "invalid URL: relative URL without a base";
inline constexpr const char* kRelativeWithOpaqueBase = "invalid URL: relative URL against a base with an opaque path";
inline constexpr const char* kEmptyHost = "invalid URL: empty host";
inline constexpr const char* kInvalidPort = "invalid URL: invalid port number";
inline constexpr const char* kInvalidIpv4 = "invalid URL: invalid IPv4 address";
// Also covers a host that opens with '[' and has no closing ']' at its end.
inline constexpr const char* kInvalidIpv6 = "invalid URL: invalid IPv6 address";
inline constexpr const char* kInvalidDomain = "invalid URL: invalid domain name";
// For characters found after conversion to ASCII; the next text is for opaque hosts, checked as
// written.
inline constexpr const char* kInvalidDomainCharacter = "invalid URL: invalid domain character";
inline constexpr const char* kInvalidHostCharacter = "invalid URL: invalid host character";

}  // namespace tallowmere::url::detail::errors
