#include "platform/opener.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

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
  EXPECT_EQ(opener_command(OpenerProfile::MacOS, address),
            (std::vector<std::string>{"/usr/bin/open", "--", address}));
  EXPECT_EQ(opener_command(OpenerProfile::Linux, address), (std::vector<std::string>{"xdg-open", address}));
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tm-opener-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(Opener, RunsTheArgumentVectorWithoutAShellAndWaits) {
  TempDir dir;
  const auto out = dir.path / "args";
  // Each argument reaches the program as one, however it looks to a shell.
  const std::string tricky = "https://foreign.test/?q=a b;touch " + (dir.path / "pwned").string() + "&x=$(id)";
  int status = run_and_wait({"sh", "-c", "printf '%s\\n' \"$@\" > \"$0\"", out.string(), tricky, "second"});
  EXPECT_EQ(status, 0);
  std::ifstream in(out);  // written before run_and_wait returned
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, tricky + "\nsecond\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path / "pwned"));
}

TEST(Opener, StandardStreamsAreTheNullDevice) {
  EXPECT_EQ(run_and_wait({"sh", "-c",
                          "for f in 0 1 2; do [ \"$(readlink /proc/$$/fd/$f)\" = /dev/null ] || exit 7; done"}),
            0);
}

TEST(Opener, FailuresComeBackAsStatusesNotErrors) {
  EXPECT_EQ(run_and_wait({"sh", "-c", "exit 3"}), 3);
  EXPECT_EQ(run_and_wait({"/nonexistent/opener", "https://foreign.test/"}), -1);
  EXPECT_EQ(run_and_wait({}), -1);
  EXPECT_EQ(run_and_wait({"sh", "-c", "kill -9 $$"}), -1);
}

}  // namespace
}  // namespace tallowmere::platform
