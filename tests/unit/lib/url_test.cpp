#include "lib/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tallowmere::url {
namespace {

using std::nullopt;

struct Parsed {
  const char* input;
  const char* href;
  HostKind host_kind;
  const char* host;
  std::optional<std::uint16_t> port;
  const char* path;
  bool opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// What the rest of the program reads from a URL: the deep-link scheme's forms,
// absent versus empty query and fragment, host and port normalisation.
TEST(UrlParse, Components) {
  const std::vector<Parsed> cases = {
      {"tallowmere://settings/profile?tab=2#top", "tallowmere://settings/profile?tab=2#top", HostKind::Opaque,
       "settings", nullopt, "/profile", false, "tab=2", "top"},
      {"tallowmere:dashboard", "tallowmere:dashboard", HostKind::None, "", nullopt, "dashboard", true, nullopt,
       nullopt},
      {"tallowmere:///dashboard", "tallowmere:///dashboard", HostKind::Empty, "", nullopt, "/dashboard", false, nullopt,
       nullopt},
      {"tallowmere://calendar?", "tallowmere://calendar?", HostKind::Opaque, "calendar", nullopt, "", false, "",
       nullopt},
      {"TALLOWMERE://Calendar#", "tallowmere://Calendar#", HostKind::Opaque, "Calendar", nullopt, "", false, nullopt,
       ""},
      {"HTTPS://Tallowmere.TEST:443/Desktop", "https://tallowmere.test/Desktop", HostKind::Domain, "tallowmere.test",
       nullopt, "/Desktop", false, nullopt, nullopt},
      {"https://tallowmere.test:8443", "https://tallowmere.test:8443/", HostKind::Domain, "tallowmere.test", 8443, "/",
       false, nullopt, nullopt},
      {"ws://a.test:80/", "ws://a.test/", HostKind::Domain, "a.test", nullopt, "/", false, nullopt, nullopt},
      {"foo://a.test:80/", "foo://a.test:80/", HostKind::Opaque, "a.test", 80, "/", false, nullopt, nullopt},
      {"https://user:p%40ss@a.test/", "https://user:p%40ss@a.test/", HostKind::Domain, "a.test", nullopt, "/", false,
       nullopt, nullopt},
      {"http://0x7F.1/", "http://127.0.0.1/", HostKind::IPv4, "127.0.0.1", nullopt, "/", false, nullopt, nullopt},
      {"http://[0:0::1]:81/", "http://[::1]:81/", HostKind::IPv6, "[::1]", 81, "/", false, nullopt, nullopt},
      {"https://B\xC3\xBC"
       "cher.de/",
       "https://xn--bcher-kva.de/", HostKind::Domain, "xn--bcher-kva.de", nullopt, "/", false, nullopt, nullopt},
      {"https://a.test/b/./%2E/c/%2e%2E/d?x#y", "https://a.test/b/d?x#y", HostKind::Domain, "a.test", nullopt, "/b/d",
       false, "x", "y"},
      {"file:///C|/x/../../y", "file:///C:/y", HostKind::Empty, "", nullopt, "/C:/y", false, nullopt, nullopt},
      {"file://localhost/etc", "file:///etc", HostKind::Empty, "", nullopt, "/etc", false, nullopt, nullopt},
      {"web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/", HostKind::None, "", nullopt, "//not-a-host/", false,
       nullopt, nullopt},
      {"  https://a.test/\tx\ny \x01", "https://a.test/xy", HostKind::Domain, "a.test", nullopt, "/xy", false, nullopt,
       nullopt},
  };
  for (const Parsed& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->host_kind(), c.host_kind);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->has_opaque_path(), c.opaque_path);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
    // The serialisation parses back to itself.
    auto again = Url::parse(url->href());
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(again->href(), url->href());
  }
}

TEST(UrlParse, SchemeAndCredentialAccessors) {
  auto url = Url::parse("HTTPS://us%65r:pa:ss@a.test/");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->username(), "us%65r");
  EXPECT_EQ(url->password(), "pa%3Ass");

  auto deep = Url::parse("tallowmere://x");
  ASSERT_TRUE(deep.ok());
  EXPECT_EQ(deep->scheme(), "tallowmere");
  EXPECT_FALSE(deep->is_special());
}

TEST(UrlParse, RelativeToBase) {
  auto landing = Url::parse("https://tallowmere.test/desktop");
  auto dashboard = Url::parse("tallowmere:dashboard?q");
  ASSERT_TRUE(landing.ok() && dashboard.ok());
  const struct {
    const char* input;
    const Url* base;
    const char* href;
  } cases[] = {
      {"index.html", &*landing, "https://tallowmere.test/index.html"},
      {"../../x/./y?z", &*landing, "https://tallowmere.test/x/y?z"},
      {"?tab=2", &*landing, "https://tallowmere.test/desktop?tab=2"},
      {"#top", &*landing, "https://tallowmere.test/desktop#top"},
      {"//other.test", &*landing, "https://other.test/"},
      {"https:page", &*landing, "https://tallowmere.test/page"},  // same scheme: relative
      {"http:page", &*landing, "http://page/"},                   // another scheme: "page" is the host
      {"#here", &*dashboard, "tallowmere:dashboard?q#here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = Url::parse(c.input, c.base);
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(url->href(), c.href);
  }
}

TEST(UrlParse, ErrorMessages) {
  auto opaque_base = Url::parse("tallowmere:dashboard");
  ASSERT_TRUE(opaque_base.ok());
  const struct {
    const char* input;
    const Url* base;
    const char* message;
  } cases[] = {
      {"", nullptr, "invalid URL: relative URL without a base"},
      {"/desktop", nullptr, "invalid URL: relative URL without a base"},
      {"page", &*opaque_base, "invalid URL: relative URL against a base with an opaque path"},
      {"https://a.test:65536/", nullptr, "invalid URL: invalid port number"},
      {"https://a.test:8x/", nullptr, "invalid URL: invalid port number"},
      {"http://[::1/", nullptr, "invalid URL: invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, "invalid URL: invalid IPv6 address"},
      {"http://1.2.3.256/", nullptr, "invalid URL: invalid IPv4 address"},
      {"http://0x100000000/", nullptr, "invalid URL: invalid IPv4 address"},
      {"https://xn--a.\xC3\x9F/", nullptr, "invalid URL: invalid domain name"},
      {"https://\xE2\x80\x8D.test/", nullptr, "invalid URL: invalid domain name"},  // lone ZWJ
      {"https://a%20b.test/", nullptr, "invalid URL: invalid domain character"},
      {"https://a%2Fb/", nullptr, "invalid URL: invalid domain character"},
      {"foo://a<b/", nullptr, "invalid URL: invalid host character"},
      {"https://", nullptr, "invalid URL: empty host"},
      {"https://user@/x", nullptr, "invalid URL: empty host"},
      {"foo://:80/", nullptr, "invalid URL: empty host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = Url::parse(c.input, c.base);
    ASSERT_FALSE(url.ok()) << url->href();
    EXPECT_EQ(url.error().message, c.message);
  }
}

TEST(UrlParse, Ipv6Serialisation) {
  const struct {
    const char* host;
    const char* serialised;
  } cases[] = {
      {"[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]"},       // the longest zero run
      {"[1:0:0:2:0:0:3:4]", "[1::2:0:0:3:4]"},     // the first of equal runs
      {"[1:0:2:3:4:5:6:7]", "[1:0:2:3:4:5:6:7]"},  // a single zero is not compressed
      {"[0:0:0:0:0:0:0:0]", "[::]"},
      {"[::FFFF:192.168.0.1]", "[::ffff:c0a8:1]"},  // embedded IPv4
      {"[1::]", "[1::]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    auto url = Url::parse(std::string("http://") + c.host + "/");
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(url->host(), c.serialised);
  }
}

TEST(UrlParse, Origin) {
  const struct {
    const char* input;
    const char* origin;
  } cases[] = {
      {"https://tallowmere.test/desktop?x#y", "https://tallowmere.test"},
      {"https://user:pw@tallowmere.test:443/", "https://tallowmere.test"},
      {"https://tallowmere.test:8443/", "https://tallowmere.test:8443"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"blob:https://tallowmere.test/uuid", "https://tallowmere.test"},
      {"blob:tallowmere:dashboard", "null"},
      {"tallowmere://settings", "null"},
      {"file:///etc", "null"},
      {"data:text/plain,x", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(url->origin(), c.origin);
  }
}

TEST(UrlParse, EqualityIsOnTheSerialisation) {
  auto a = Url::parse("HTTPS://Tallowmere.test:443");
  auto b = Url::parse("https://tallowmere.test/");
  auto c = Url::parse("https://tallowmere.test/?");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_TRUE(*a == *b);
  EXPECT_FALSE(*b == *c);
}

// Invalid UTF-8 is read as U+FFFD, one per maximal invalid subsequence, and
// then encoded like any other code point; in a host it fails.
TEST(UrlParse, InvalidUtf8BecomesReplacementCharacter) {
  const std::string fffd = "%EF%BF%BD";
  const struct {
    std::string fragment_bytes;
    std::string encoded;
  } cases[] = {
      {"\xFF", fffd},
      {"a\xC3", "a" + fffd},                 // truncated at the end
      {"\xE2\x82x", fffd + "x"},             // truncated, then ASCII
      {"\xF0\x80\x80", fffd + fffd + fffd},  // overlong: each byte on its own
      {"\xED\xA0\x80", fffd + fffd + fffd},  // a surrogate
      {"\xC3\xA9\x80", "%C3%A9" + fffd},     // valid, then a stray continuation
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    auto url = Url::parse("https://a.test/#" + c.fragment_bytes);
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(url->fragment(), c.encoded);
  }
  auto host = Url::parse("https://a\xFF.test/");
  ASSERT_FALSE(host.ok());
  EXPECT_EQ(host.error().message, "invalid URL: invalid domain name");
  auto percent_host = Url::parse("https://a%FF.test/");
  ASSERT_FALSE(percent_host.ok());
  EXPECT_EQ(percent_host.error().message, "invalid URL: invalid domain name");
}

// Inputs of a megabyte in the shapes that make a naive parser quadratic
// (rewinds, repeated user info, path shortening, long hosts and ports); each
// must finish and give the right result.
TEST(UrlParse, MegabyteInputs) {
  constexpr std::size_t kRepeat = 1 << 19;
  auto repeat = [](const std::string& part, std::size_t times) {
    std::string out;
    out.reserve(part.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += part;
    return out;
  };

  auto at_signs = Url::parse("http://" + repeat("a@", kRepeat) + "h.test/");
  ASSERT_TRUE(at_signs.ok());
  EXPECT_EQ(at_signs->host(), "h.test");
  EXPECT_EQ(at_signs->username().size(), kRepeat + 3 * (kRepeat - 1));  // "a" joined by "%40"

  auto segments = Url::parse("https://h.test/" + repeat("a/", kRepeat));
  ASSERT_TRUE(segments.ok());
  EXPECT_EQ(segments->path().size(), 2 * kRepeat + 1);

  auto up = Url::parse("https://h.test/" + repeat("x/%2e%2E/", kRepeat) + "end");
  ASSERT_TRUE(up.ok());
  EXPECT_EQ(up->path(), "/end");

  auto long_host = Url::parse("https://" + repeat("Ab.", kRepeat) + "test/");
  ASSERT_TRUE(long_host.ok());
  EXPECT_EQ(long_host->host().size(), 3 * kRepeat + 4);
  EXPECT_EQ(long_host->host().substr(0, 6), "ab.ab.");

  auto long_idn = Url::parse("https://" + repeat("\xC3\xBC.", kRepeat / 2) + "test/");
  ASSERT_TRUE(long_idn.ok());
  EXPECT_EQ(long_idn->host().substr(0, 15), "xn--tda.xn--tda");

  auto long_port = Url::parse("http://h.test:" + repeat("0", 2 * kRepeat) + "8080/");
  ASSERT_TRUE(long_port.ok());
  EXPECT_EQ(long_port->port(), 8080);

  auto query = Url::parse("tallowmere:x?" + repeat(" \xC3\xA9", kRepeat));
  ASSERT_TRUE(query.ok());
  EXPECT_EQ(query->query()->size(), 9 * kRepeat);

  auto ipv6 = Url::parse("http://[" + repeat("0", 2 * kRepeat) + "]/");
  ASSERT_FALSE(ipv6.ok());
}

// A long domain goes through the mapper in pieces; the result must be the one
// of the whole domain, including the bidi rule that spans all labels.
TEST(UrlParse, LongInternationalDomains) {
  auto repeat = [](const std::string& part, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += part;
    return out;
  };
  const std::string alef = "\xD7\x90";  // U+05D0, right-to-left
  const std::string ideographic_stop = "\xE3\x80\x82";
  const struct {
    std::string domain;
    std::optional<std::string> host;  // absent: the parse fails
  } cases[] = {
      {"0a." + alef, std::nullopt},  // a label starting with a digit in a bidi domain
      {"0a." + repeat("b.", 2000) + alef, std::nullopt},
      {"a." + repeat("b.", 2000) + alef, "a." + repeat("b.", 2000) + "xn--4db"},
      {"0a." + repeat("\xC3\xBC.", 2000) + "test", "0a." + repeat("xn--tda.", 2000) + "test"},
      {repeat("\xC3\xBC" + ideographic_stop, 2000) + "test", repeat("xn--tda.", 2000) + "test"},
      {repeat("\xC3\xBC.", 2000) + "\xE2\x80\x8D", std::nullopt},  // lone ZWJ in the last label
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.domain.substr(0, 40));
    auto url = Url::parse("https://" + c.domain + "/");
    if (!c.host) {
      ASSERT_FALSE(url.ok()) << url->host().substr(0, 40);
      EXPECT_EQ(url.error().message, "invalid URL: invalid domain name");
      continue;
    }
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(url->host(), *c.host);
  }
}

TEST(PercentEncoding, AllButAlnum) {
  EXPECT_EQ(percent_encode_all_but_alnum("1.0.0+7"), "1%2E0%2E0%2B7");
  EXPECT_EQ(percent_encode_all_but_alnum("aZ09"), "aZ09");
  EXPECT_EQ(percent_encode_all_but_alnum("\xC3\xA9 -_~"), "%C3%A9%20%2D%5F%7E");
  EXPECT_EQ(percent_encode_all_but_alnum(std::string_view("\0\xFF", 2)), "%00%FF");
  EXPECT_EQ(percent_encode_all_but_alnum(""), "");

  // Every byte value survives a round trip through decoding.
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(percent_decode(percent_encode_all_but_alnum(all)), all);
}

TEST(PercentEncoding, Decode) {
  const struct {
    std::string input;
    std::string decoded;
  } cases[] = {
      {"%41%62c", "Abc"}, {"%c3%A9", "\xC3\xA9"}, {"%zz%4%", "%zz%4%"},  // not two hex digits: kept as is
      {"%%41", "%A"},     {"100%25", "100%"},     {"%00x", std::string("\0x", 2)},
      {"%2541", "%41"},  // decoded once only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(percent_decode(c.input), c.decoded);
  }
}

}  // namespace
}  // namespace tallowmere::url
