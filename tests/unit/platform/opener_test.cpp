#include "platform/opener.h"

#include <gtest/gtest.h>

namespace tallowmere::platform {
namespace {

TEST(Opener, OnlyWebMailPhoneAndSmsAddressesAreHandedOver) {
  const std::pair<const char*, std::optional<std::string>> rows[] = {
      {"https://foreign.test/x?y=1#z", "https://foreign.test/x?y=1#z"},
      {"HTTP://Foreign.test", "http://foreign.test/"},  // the serialised form
      {"mailto:someone@example.test?subject=Hi", "mailto:someone@example.test?subject=Hi"},
      {"tel:+15550100", "tel:+15550100"},
      {"sms:+15550100", "sms:+15550100"},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"tallowmere://tasks", std::nullopt},
      {"-flag", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [address, expected] : rows) {
    EXPECT_EQ(externally_openable(address), expected) << address;
  }
}

TEST(Opener, CommandPerProfile) {
  const std::string address = "https://foreign.test/a b;$(x)";
  EXPECT_EQ(opener_command(OsProfile::MacOS, address), (std::vector<std::string>{"/usr/bin/open", "--", address}));
  EXPECT_EQ(opener_command(OsProfile::Linux, address), (std::vector<std::string>{"xdg-open", address}));
}

}  // namespace
}  // namespace tallowmere::platform
