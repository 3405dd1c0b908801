/*
 * Checks how an address is sorted into internal, external or refused, and how a host is matched
 * against the hosted domain. One table drives both checks: classify_address runs on each row,
 * is_app_host on the http and https rows. Two more tests pin the host match by itself, once on
 * bare host text and once on parsed addresses, because its answer does not depend on the scheme.
 */
#include "src/navigation/address.h"

#include <gtest/gtest.h>

#include "lib/url.h"

namespace tallowmere::navigation {
namespace {

// Callers must pass text that parses: EXPECT_TRUE records a failure but does not stop the test,
// and the result is dereferenced either way.
url::Url parse(const std::string& text) {
  auto parsed = url::Url::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return *parsed;
}

struct ClassRow {
  const char* address;
  AddressClass expected;
  // Compared for http and https rows alone; in the other rows this value is not read.
  bool app_host;
};

// The build's hosted domain is tallowmere.test.
const ClassRow kClassRows[] = {
    {"https://tallowmere.test/desktop", AddressClass::Internal, true},
    {"http://tallowmere.test/desktop", AddressClass::Internal, true},
    {"https://TALLOWMERE.test:8443/x", AddressClass::Internal, true},  // case folded; port plays no part
    {"https://app.tallowmere.test/", AddressClass::Internal, true},
    {"https://a.b.c.tallowmere.test/about", AddressClass::Internal, true},
    {"https://nottallowmere.test/", AddressClass::External, false},  // no dot before the domain
    {"https://tallowmere.test.evil.example/", AddressClass::External, false},
    {"https://tallowmere.tes/", AddressClass::External, false},
    {"https://127.0.0.1/desktop", AddressClass::External, false},
    {"https://[::1]/desktop", AddressClass::External, false},
    {"https://foreign.test/page", AddressClass::External, false},
    {"mailto:someone@example.test", AddressClass::External, false},
    {"tel:+15550100", AddressClass::External, false},
    {"SMS:+15550100", AddressClass::External, false},
    {"about:blank", AddressClass::Internal, false},
    {"data:text/html,hi", AddressClass::Internal, false},
    {"blob:https://tallowmere.test/0b5e", AddressClass::Internal, false},
    {"blob:https://deep.sub.tallowmere.test:8443/0b5e", AddressClass::Internal, false},
    {"blob:https://foreign.test/0b5e", AddressClass::External, false},  // judged by its own origin
    {"blob:https://nottallowmere.test/0b5e", AddressClass::External, false},
    {"blob:http://tallowmere.test/0b5e", AddressClass::External, false},  // only the https app's blobs
    {"blob:null/0b5e", AddressClass::External, false},                    // an opaque origin
    {"blob:tallowmere.test", AddressClass::External, false},
    {"javascript:void(0)", AddressClass::Internal, false},
    {"tallowmere://settings/profile", AddressClass::Refused, false},
    {"file:///etc/hostname", AddressClass::Refused, false},
    {"ftp://tallowmere.test/file", AddressClass::Refused, false},  // app host, but not a web scheme
    {"ws://tallowmere.test/socket", AddressClass::Refused, false},
};

TEST(Address, ClassAndAppHostByTable) {
  for (const auto& row : kClassRows) {
    auto address = parse(row.address);
    EXPECT_EQ(classify_address(address), row.expected) << row.address;
    // The guard matters for the ftp and ws rows: their host is the hosted domain, so is_app_host
    // would say true while the rows hold false.
    if (address.scheme() == "http" || address.scheme() == "https") {
      EXPECT_EQ(is_app_host(address), row.app_host) << row.address;
    }
  }
}

// A text matches if it is the domain itself or ends with a dot and the domain. ".tallowmere.test"
// passes with nothing before the dot, while "xtallowmere.test", of the same length, fails because
// another byte stands where the dot must be.
TEST(Address, AppHostTextNeedsTheDotAndAtLeastOneMoreByte) {
  EXPECT_TRUE(is_app_host_text("tallowmere.test"));
  EXPECT_TRUE(is_app_host_text("x.tallowmere.test"));
  EXPECT_TRUE(is_app_host_text(".tallowmere.test"));
  EXPECT_FALSE(is_app_host_text("xtallowmere.test"));
  EXPECT_FALSE(is_app_host_text("allowmere.test"));
  EXPECT_FALSE(is_app_host_text(""));
}

TEST(Address, HostlessAddressesAreNeverOnAnAppHost) {
  // ftp and ws have hosts, but an opaque-path address has none at all.
  EXPECT_FALSE(is_app_host(parse("data:text/html,tallowmere.test")));
  EXPECT_TRUE(is_app_host(parse("ftp://tallowmere.test/")));  // the host test ignores the scheme
}

}  // namespace
}  // namespace tallowmere::navigation
