// WHATWG URL parser. Input: any bytes, parsed alone and against fixed bases
// (hierarchical, file and opaque-path). Every accepted URL must re-parse from
// its serialisation to the same serialisation, with or without a base (a
// serialisation is always absolute), and agree with its own accessors; every
// failure must carry a URL error text. Percent-encoding must round-trip.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "lib/url.h"

using tallowmere::url::HostKind;
using tallowmere::url::Url;

namespace {

const Url& parsed(const char* text) {
  auto url = Url::parse(text);
  TM_FUZZ_CHECK(url.ok());
  return *new Url(std::move(*url));  // lives for the whole run
}

void check_accepted(const Url& url, const Url& other_base) {
  const std::string& href = url.href();

  auto again = Url::parse(href);
  TM_FUZZ_CHECK(again.ok());
  TM_FUZZ_CHECK(again->href() == href);
  auto against_base = Url::parse(href, &other_base);
  TM_FUZZ_CHECK(against_base.ok());
  TM_FUZZ_CHECK(against_base->href() == href);

  // The accessors are pieces of the serialisation.
  TM_FUZZ_CHECK(href.compare(0, url.scheme().size() + 1, url.scheme() + ":") == 0);
  TM_FUZZ_CHECK(url.is_special() == tallowmere::url::is_special_scheme(url.scheme()));
  if (url.has_opaque_path()) TM_FUZZ_CHECK(url.host_kind() == HostKind::None);
  if (url.host_kind() == HostKind::None || url.host_kind() == HostKind::Empty) TM_FUZZ_CHECK(url.host().empty());
  if (url.host_kind() != HostKind::None) {
    TM_FUZZ_CHECK(href.compare(url.scheme().size() + 1, 2, "//") == 0);
    TM_FUZZ_CHECK(href.find(url.host(), url.scheme().size() + 3) != std::string::npos);
  }
  if (url.is_special()) TM_FUZZ_CHECK(url.host_kind() != HostKind::None);
  if (url.port()) TM_FUZZ_CHECK(url.port() != tallowmere::url::default_port(url.scheme()));
  std::string tail = url.path();
  if (url.query()) tail += "?" + *url.query();
  if (url.fragment()) tail += "#" + *url.fragment();
  TM_FUZZ_CHECK(href.size() >= tail.size() && href.compare(href.size() - tail.size(), tail.size(), tail) == 0);

  // A serialisation is printable ASCII: everything else is percent-encoded.
  for (char c : href) TM_FUZZ_CHECK(c > 0x20 || (c == ' ' && url.has_opaque_path()));
  for (char c : href) TM_FUZZ_CHECK(static_cast<unsigned char>(c) < 0x7F);

  const std::string origin = url.origin();
  TM_FUZZ_CHECK(origin == "null" || origin.find("://") != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Url& hierarchical = parsed("https://user:pw@tallowmere.test:8443/a/b/c?q#f");
  static const Url& file = parsed("file:///C:/dir/file?q");
  static const Url& opaque = parsed("tallowmere:dashboard?q");
  static const Url& non_special = parsed("tallowmere://settings/profile");

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Url* bases[] = {nullptr, &hierarchical, &file, &opaque, &non_special};
  for (const Url* base : bases) {
    auto url = Url::parse(input, base);
    if (url) {
      check_accepted(*url, base == &hierarchical ? opaque : hierarchical);
    } else {
      TM_FUZZ_CHECK(url.error().message.rfind("invalid URL: ", 0) == 0);
    }
  }

  TM_FUZZ_CHECK(tallowmere::url::percent_decode(tallowmere::url::percent_encode_all_but_alnum(input)) == input);
  return 0;
}
