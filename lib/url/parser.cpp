// The basic URL parser of the URL Standard as a state machine over code points.
// Every state appends to its component directly, so the work is linear in the
// input's length; the only rewinds (authority, scheme) happen once per URL.
#include <cstdint>

#include "lib/url.h"
#include "lib/url/code_points.h"
#include "lib/url/errors.h"
#include "lib/url/percent.h"
#include "lib/url/record.h"

namespace tallowmere::url::detail {

namespace {

// Turns text into a URL record, resolved against a base where one is given, and writes a record
// back as a string. The input is decoded and trimmed once; a loop then feeds it, one code point at
// a time, to a switch on the current state. States write components into the record and may move
// the read position back so that the next state sees the same code point. The end of input arrives
// as the value below, which is no Unicode code point, so that states can finish their component
// there. Serialising joins the stored components without encoding them again.
constexpr char32_t kEof = 0xFFFFFFFF;

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_ascii_case(s, "%2e"); }

// The encoded spellings count as dots too, so "/a/%2E%2e/b" becomes "/b" just as "/a/../b" does.
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.") ||
         equals_ignoring_ascii_case(s, "%2e%2e");
}

// Removes C0 control or space code points at both ends and every tab or newline.
std::u32string preprocess(std::string_view bytes) {
  std::u32string decoded = utf8_decode(bytes);
  std::size_t begin = 0;
  std::size_t end = decoded.size();
  while (begin < end && decoded[begin] <= 0x20) ++begin;
  while (end > begin && decoded[end - 1] <= 0x20) --end;
  std::u32string out;
  out.reserve(end - begin);
  // Tabs and newlines also go from the middle, so a line break inside "http" leaves the scheme
  // intact. This has to happen before the state machine runs, because its look-ahead compares
  // neighbouring code points.
  for (std::size_t i = begin; i < end; ++i) {
    const char32_t c = decoded[i];
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// One parser serves one URL: run() moves the record out and resets no member. The base is only
// pointed to, so it must outlive the call; null means there is none.
class Parser {
 public:
  Parser(std::string_view input, const Record* base) : input_(preprocess(input)), base_(base) {}

  Result<Record> run() {
    const auto size = static_cast<std::int64_t>(input_.size());
    // The increment follows every step, so a state that hands its code point on steps the pointer
    // back first. The pointer is signed because this can take it to -1, as at the start of "/x".
    for (pointer_ = 0;; ++pointer_) {
      const char32_t c = pointer_ < size ? input_[static_cast<std::size_t>(pointer_)] : kEof;
      if (auto status = step(c); !status) return fail(status.error());
      if (pointer_ >= size) break;
    }
    return std::move(url_);
  }

 private:
  // The code point after the current one (EOF past the end).
  char32_t remaining_at(std::int64_t offset) const {
    const std::int64_t index = pointer_ + 1 + offset;
    return index < static_cast<std::int64_t>(input_.size()) ? input_[static_cast<std::size_t>(index)] : kEof;
  }

  // Whether the code points from `from` on start with a Windows drive letter.
  bool starts_with_windows_drive_letter(std::int64_t from) const {
    const auto size = static_cast<std::int64_t>(input_.size());
    if (size - from < 2) return false;
    const char32_t first = input_[static_cast<std::size_t>(from)];
    const char32_t second = input_[static_cast<std::size_t>(from + 1)];
    if (!is_ascii_alpha(first) || (second != ':' && second != '|')) return false;
    // The letter must end the input or be followed by a delimiter: "C|/x" qualifies, while "C|x"
    // is an ordinary segment.
    if (size - from == 2) return true;
    const char32_t third = input_[static_cast<std::size_t>(from + 2)];
    return third == '/' || third == '\\' || third == '?' || third == '#';
  }

  bool special() const { return is_special_scheme(url_.scheme); }

  void shorten_path() {
    if (url_.scheme == "file" && url_.path.size() == 1 && is_normalized_windows_drive_letter(url_.path[0])) return;
    if (!url_.path.empty()) url_.path.pop_back();
  }

  // `start` is the index of the first code point after the slashes. Authority copies nothing into
  // the buffer while scanning; this index marks where the text still to be split begins.
  void enter_authority(std::int64_t start) {
    state_ = State::Authority;
    authority_start_ = start;
  }

  Status step(char32_t c) {
    switch (state_) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer_.push_back(static_cast<char>(ascii_lower(c)));
          state_ = State::Scheme;
        } else {
          state_ = State::NoScheme;
          --pointer_;
        }
        return {};

      case State::Scheme:
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          buffer_.push_back(static_cast<char>(ascii_lower(c)));
        } else if (c == ':') {
          url_.scheme = std::move(buffer_);
          buffer_.clear();
          // The order matters: file counts as special too, so it has to be picked out before the
          // two tests below.
          if (url_.scheme == "file") {
            state_ = State::File;
          } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
            state_ = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (remaining_at(0) == '/') {
            state_ = State::PathOrAuthority;
            ++pointer_;
          } else {
            // With no slash after the colon, as in "mailto:x", the text up to "?" or "#" is kept
            // as one string instead of being split into segments.
            url_.has_opaque_path = true;
            state_ = State::OpaquePath;
          }
        } else {
          // The letters collected so far were not a scheme, as in "a/b". The rescan reads them
          // again, so leaving them here would double them.
          buffer_.clear();
          state_ = State::NoScheme;
          pointer_ = -1;  // start over from the first code point
        }
        return {};

      case State::NoScheme:
        if (base_ == nullptr) return fail(errors::kRelativeWithoutBase);
        if (base_->has_opaque_path) {
          // An opaque path has no segments to resolve against, so only a reference starting with
          // "#" is accepted. It keeps the base's scheme, path and query.
          if (c != '#') return fail(errors::kRelativeWithOpaqueBase);
          url_.scheme = base_->scheme;
          url_.has_opaque_path = true;
          url_.opaque_path = base_->opaque_path;
          url_.query = base_->query;
          url_.fragment = std::string();
          state_ = State::Fragment;
        } else if (base_->scheme != "file") {
          state_ = State::Relative;
          --pointer_;
        } else {
          state_ = State::File;
          --pointer_;
        }
        return {};

      case State::SpecialRelativeOrAuthority:
        // Only two slashes start a new authority here; "http:/x" goes on to Relative and keeps the
        // base's host.
        if (c == '/' && remaining_at(0) == '/') {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = State::Relative;
          --pointer_;
        }
        return {};

      case State::PathOrAuthority:
        if (c == '/') {
          enter_authority(pointer_ + 1);
        } else {
          state_ = State::Path;
          --pointer_;
        }
        return {};

      case State::Relative:
        // Set first, because special() reads the scheme from the record.
        url_.scheme = base_->scheme;
        if (c == '/' || (special() && c == '\\')) {
          state_ = State::RelativeSlash;
        } else {
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          url_.path = base_->path;
          // The base's query survives only if nothing or a "#" follows; the other branches replace
          // or drop it.
          url_.query = base_->query;
          if (c == '?') {
            url_.query = std::string();
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment = std::string();
            state_ = State::Fragment;
          } else if (c != kEof) {
            url_.query.reset();
            // The reference replaces the base's last segment: "c" against the path "/a/b" gives
            // "/a/c".
            shorten_path();
            state_ = State::Path;
            --pointer_;
          }
        }
        return {};

      case State::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          enter_authority(pointer_ + 1);
        } else {
          // After a single slash the base's path is not copied, so "/x" keeps the host, port and
          // credentials but starts from an empty path.
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          state_ = State::Path;
          --pointer_;
        }
        return {};

      case State::SpecialAuthoritySlashes:
        if (c == '/' && remaining_at(0) == '/') {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          --pointer_;
        }
        return {};

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          enter_authority(pointer_);
          --pointer_;
        }
        return {};

      case State::Authority:
        if (c == '@') {
          // The code points since the last '@' (or the start) are user info;
          // an earlier '@' becomes part of it, encoded.
          std::string& first_target = password_token_seen_ ? url_.password : url_.username;
          // The target is chosen before the loop below can switch to the password. For "u@v:p@h"
          // the second "@" appends "%40" and then "v" to the user name "u", and stores "p" as the
          // password.
          if (at_sign_seen_) first_target += "%40";
          at_sign_seen_ = true;
          for (std::int64_t i = authority_start_; i < pointer_; ++i) {
            const char32_t code_point = input_[static_cast<std::size_t>(i)];
            // Only the first ":" divides name from password; later ones belong to the password.
            if (code_point == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            append_percent_encoded(password_token_seen_ ? url_.password : url_.username, code_point,
                                   EncodeSet::Userinfo);
          }
          authority_start_ = pointer_ + 1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen_ && authority_start_ == pointer_) return fail(errors::kEmptyHost);
          // One before the host, since the loop increments. Host reads this stretch a second time
          // because only the delimiter shows which "@" was the last.
          pointer_ = authority_start_ - 1;
          state_ = State::Host;
        }
        return {};

      case State::Host:
        // Colons inside brackets belong to an IPv6 address: in "[::1]:80" only the last one ends
        // the host.
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return fail(errors::kEmptyHost);
          auto host = parse_host(buffer_, !special());
          if (!host) return fail(host.error());
          url_.host = std::move(*host);
          buffer_.clear();
          state_ = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --pointer_;
          if (special() && buffer_.empty()) return fail(errors::kEmptyHost);
          auto host = parse_host(buffer_, !special());
          if (!host) return fail(host.error());
          url_.host = std::move(*host);
          buffer_.clear();
          state_ = State::PathStart;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          append_utf8(buffer_, c);
        }
        return {};

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer_.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer_.empty()) {
            std::uint32_t port = 0;
            for (char digit : buffer_) {
              port = port * 10 + static_cast<std::uint32_t>(digit - '0');
              // Checked after each digit so that the sum cannot wrap: it is at most 65535 before
              // the next digit and so at most 655359 after it. Leading zeros do no harm: "00080"
              // gives 80.
              if (port > 65535) return fail(errors::kInvalidPort);
            }
            const auto standard = default_port(url_.scheme);
            if (standard && *standard == port) {
              url_.port.reset();
            } else {
              url_.port = static_cast<std::uint16_t>(port);
            }
            buffer_.clear();
          }
          state_ = State::PathStart;
          --pointer_;
        } else {
          return fail(errors::kInvalidPort);
        }
        return {};

      case State::File:
        url_.scheme = "file";
        url_.host = detail::Host{HostKind::Empty, {}};
        if (c == '/' || c == '\\') {
          state_ = State::FileSlash;
        } else if (base_ != nullptr && base_->scheme == "file") {
          url_.host = base_->host;
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query = std::string();
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment = std::string();
            state_ = State::Fragment;
          } else if (c != kEof) {
            url_.query.reset();
            // A reference with its own drive, such as "D|/x", replaces the base's whole path;
            // otherwise only the last segment goes.
            if (!starts_with_windows_drive_letter(pointer_)) {
              shorten_path();
            } else {
              url_.path.clear();
            }
            state_ = State::Path;
            --pointer_;
          }
        } else {
          state_ = State::Path;
          --pointer_;
        }
        return {};

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::FileHost;
        } else {
          if (base_ != nullptr && base_->scheme == "file") {
            url_.host = base_->host;
            if (!starts_with_windows_drive_letter(pointer_) && !base_->path.empty() &&
                is_normalized_windows_drive_letter(base_->path[0])) {
              url_.path.push_back(base_->path[0]);
            }
          }
          state_ = State::Path;
          --pointer_;
        }
        return {};

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          if (is_windows_drive_letter(buffer_)) {
            // The drive letter is not a host: it stays in the buffer as the
            // start of the first path segment.
            state_ = State::Path;
          } else if (buffer_.empty()) {
            url_.host = detail::Host{HostKind::Empty, {}};
            state_ = State::PathStart;
          } else {
            auto host = parse_host(buffer_, false);
            if (!host) return fail(host.error());
            if (host->serialized == "localhost") *host = detail::Host{HostKind::Empty, {}};
            url_.host = std::move(*host);
            buffer_.clear();
            state_ = State::PathStart;
          }
        } else {
          append_utf8(buffer_, c);
        }
        return {};

      case State::PathStart:
        if (special()) {
          state_ = State::Path;
          if (c != '/' && c != '\\') --pointer_;
        } else if (c == '?') {
          url_.query = std::string();
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment = std::string();
          state_ = State::Fragment;
        } else if (c != kEof) {
          state_ = State::Path;
          if (c != '/') --pointer_;
        }
        return {};

      case State::Path: {
        const bool slash = c == '/' || (special() && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          if (is_double_dot_segment(buffer_)) {
            shorten_path();
            // A dot segment that ends the path leaves an empty segment, which keeps the final
            // slash: "/a/b/.." becomes "/a/", while "/a/b/../c" becomes "/a/c".
            if (!slash) url_.path.emplace_back();
          } else if (is_single_dot_segment(buffer_)) {
            if (!slash) url_.path.emplace_back();
          } else {
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
            url_.path.push_back(std::move(buffer_));
          }
          // Needed on every branch: a dot segment leaves its text behind, and a moved-from string
          // has unspecified content.
          buffer_.clear();
          if (c == '?') {
            url_.query = std::string();
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment = std::string();
            state_ = State::Fragment;
          }
        } else {
          append_percent_encoded(buffer_, c, EncodeSet::Path);
        }
        return {};
      }

      case State::OpaquePath:
        if (c == '?') {
          url_.query = std::string();
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment = std::string();
          state_ = State::Fragment;
        } else if (c == ' ') {
          // A space right before the query or fragment is encoded so that it
          // survives a round trip (trailing spaces of a path are stripped).
          const char32_t next = remaining_at(0);
          url_.opaque_path += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != kEof) {
          append_percent_encoded(url_.opaque_path, c, EncodeSet::C0Control);
        }
        return {};

      case State::Query:
        if (c == '#') {
          url_.fragment = std::string();
          state_ = State::Fragment;
        } else if (c != kEof) {
          // The dereference relies on every switch to Query having set the field to an empty
          // string first; Fragment depends on the same rule.
          append_percent_encoded(*url_.query, c, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        }
        return {};

      case State::Fragment:
        if (c != kEof) append_percent_encoded(*url_.fragment, c, EncodeSet::Fragment);
        return {};
    }
    return {};
  }

  const std::u32string input_;
  const Record* const base_;
  Record url_;
  State state_ = State::SchemeStart;
  std::int64_t pointer_ = 0;
  // Shared in turn by the scheme, host, port and path segment, so each state empties it before
  // moving on. The exception is FileHost, which leaves a drive letter in it for Path.
  std::string buffer_;
  std::int64_t authority_start_ = 0;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

}  // namespace

Result<Record> parse_record(std::string_view input, const Record* base) { return Parser(input, base).run(); }

std::string serialize_path(const Record& url) {
  if (url.has_opaque_path) return url.opaque_path;
  std::string out;
  // Each segment brings its own slash, so one empty segment gives "/" and no segments give an
  // empty string.
  for (const std::string& segment : url.path) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string serialize(const Record& url) {
  std::string out = url.scheme;
  out.push_back(':');
  if (url.host) {
    out += "//";
    // A password without a user name still needs this part and is written as ":p@".
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) {
        out.push_back(':');
        out += url.password;
      }
      out.push_back('@');
    }
    out += url.host->serialized;
    if (url.port) {
      out.push_back(':');
      out += std::to_string(*url.port);
    }
  } else if (!url.has_opaque_path && url.path.size() > 1 && url.path[0].empty()) {
    // Without this, a path starting with "//" would read back as a host.
    out += "/.";
  }
  out += serialize_path(url);
  if (url.query) {
    out.push_back('?');
    out += *url.query;
  }
  if (url.fragment) {
    out.push_back('#');
    out += *url.fragment;
  }
  return out;
}

}  // namespace tallowmere::url::detail
