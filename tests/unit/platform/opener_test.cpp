/*
 * Checks which addresses may be passed to another program and how that program is called.
 * externally_openable returns the address in its serialised form, or nullopt for a scheme that is
 * not let through, and strips a mailto address down to the fields a mail may carry. opener_command
 * turns an address into the argument vector for the profile's opener.
 */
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

TEST(Opener, AMailAddressKeepsOnlyItsRecipientsSubjectAndBody) {
  // Field names are compared decoded and without case, but a kept field stays as written: %41ttach
  // is "attach" and goes, %73ubject is "subject" and stays encoded. Empty fields and the fragment
  // go, and so does the question mark when no field is left. An encoded %26 inside the body starts
  // no new field.
  const std::pair<const char*, const char*> rows[] = {
      {"mailto:u@example.test?attach=/home/u/.ssh/id_rsa", "mailto:u@example.test"},
      {"mailto:u@example.test?subject=Hi&attachment=%2Fetc%2Fpasswd&body=See%20you&x-attach=a",
       "mailto:u@example.test?subject=Hi&body=See%20you"},
      // Names in any case or percent-encoded are the same names.
      {"mailto:?To=a@example.test&CC=b@example.test&bcc=c@example.test&%41ttach=/etc/passwd&%73ubject=x",
       "mailto:?To=a@example.test&CC=b@example.test&bcc=c@example.test&%73ubject=x"},
      {"mailto:u@example.test?body=a%26attach%3D%2Fetc%2Fpasswd",
       "mailto:u@example.test?body=a%26attach%3D%2Fetc%2Fpasswd"},
      {"mailto:u@example.test?subject&&attach&body=", "mailto:u@example.test?subject&body="},
      {"mailto:u@example.test?attach=x#frag", "mailto:u@example.test"},
      {"mailto:u@example.test,v@example.test", "mailto:u@example.test,v@example.test"},
  };
  for (const auto& [address, expected] : rows) {
    EXPECT_EQ(externally_openable(address), std::optional<std::string>(expected)) << address;
  }
}

TEST(Opener, CommandPerProfile) {
  // The blank, the semicolon and $(x) must stay inside one argument, unquoted and unchanged.
  const std::string address = "https://foreign.test/a b;$(x)";
  EXPECT_EQ(opener_command(OsProfile::MacOS, address), (std::vector<std::string>{"/usr/bin/open", "--", address}));
  EXPECT_EQ(opener_command(OsProfile::Linux, address), (std::vector<std::string>{"xdg-open", address}));
}

}  // namespace
}  // namespace tallowmere::platform
