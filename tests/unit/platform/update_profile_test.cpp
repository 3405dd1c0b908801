#include "platform/update_profile.h"

#include <gtest/gtest.h>

namespace tallowmere::platform {
namespace {

TEST(BundleMarkerVersion, ReadsTheOneVersionLine) {
  struct Case {
    const char* text;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"# a bundle\nversion=0.2.0\n", "0.2.0"},
      {"version=1.0.0-rc.1+7", "1.0.0-rc.1+7"},  // no final newline
      {"  version=\t0.3.0 \r\n", "0.3.0"},       // blanks and a CRLF line end
      {"", std::nullopt},
      {"This folder is a relocatable bundle.\n", std::nullopt},  // the marker of older builds
      {"version=\n", std::nullopt},
      {"# version=0.2.0\n", std::nullopt},  // a comment records nothing
      {"Version=0.2.0\n", std::nullopt},
      {"version=0.2.0\nversion=0.2.0\n", std::nullopt},  // two records: neither is the bundle's
      {"version=0.2.0\nversion=9.9.9\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(bundle_marker_version(c.text), c.version) << c.text;
}

}  // namespace
}  // namespace tallowmere::platform
