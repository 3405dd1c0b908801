// WHATWG URL Standard: the basic URL parser and the URL serialiser.
//
// A Url is always a successfully parsed URL; its accessors return the
// components as the standard serialises them. Parsing works on code points:
// input bytes that are not valid UTF-8 are read as U+FFFD (one per maximal
// invalid subsequence, as a UTF-8 decoder with replacement does).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tallowmere::url {

enum class HostKind { None, Empty, Domain, IPv4, IPv6, Opaque };

class Url {
 public:
  // Parses input (absolute, or relative to base). Errors carry a message naming
  // what failed, e.g. "invalid URL: relative URL without a base".
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);

  const std::string& href() const { return href_; }  // the serialisation
  std::string scheme() const { return scheme_; }     // lower-case, without ':'
  bool is_special() const;
  std::string username() const { return username_; }
  std::string password() const { return password_; }
  HostKind host_kind() const { return host_kind_; }
  std::string host() const { return host_; }                   // serialised host ("" when none); IPv6 in brackets
  std::optional<std::uint16_t> port() const { return port_; }  // absent when default or not given
  std::string path() const { return path_; }                   // serialised path (opaque path as is)
  bool has_opaque_path() const { return opaque_path_; }
  std::optional<std::string> query() const { return query_; }        // without '?'; empty != absent
  std::optional<std::string> fragment() const { return fragment_; }  // without '#'
  std::string origin() const;  // ASCII serialisation of the origin ("null" for opaque)

  bool operator==(const Url& o) const { return href() == o.href(); }

 private:
  friend struct UrlBuilder;
  Url() = default;

  std::string href_;
  std::string scheme_;
  std::string username_;
  std::string password_;
  HostKind host_kind_ = HostKind::None;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::string path_;
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Default port of a special scheme (ftp 21, http/ws 80, https/wss 443); none otherwise.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// Every byte but ASCII letters and digits as %XX with upper-case hex.
std::string percent_encode_all_but_alnum(std::string_view bytes);
// Percent-decoding of a byte sequence: each %XX with two hex digits becomes that
// byte; every other byte, including a '%' not followed by two hex digits, stays.
std::string percent_decode(std::string_view);

}  // namespace tallowmere::url
