// The X server time a notification service's X11 activation token carries.
#include "shell/startup_id.h"

#include <gtest/gtest.h>

#include <string>

namespace tallowmere::shell {
namespace {

// What follows the last mark must be a whole decimal number from 1 to 4294967295. a_TIME1_TIME42
// gives 42; 4294967296 no longer fits 32 bits and gives nothing instead of wrapping round to 0.
TEST(StartupIdTime, IsTheNumberAfterTheLastTimeMark) {
  struct Row {
    std::string id;
    std::optional<std::uint32_t> time;
  };
  for (const Row& row : {Row{"gnome-shell/Files/1234-0-host_TIME81233", 81233u}, Row{"a_TIME1_TIME42", 42u},
                         Row{"_TIME4294967295", 4294967295u}, Row{"_TIME4294967296", std::nullopt},
                         Row{"_TIME0", std::nullopt}, Row{"id_TIME", std::nullopt}, Row{"id_TIME12x", std::nullopt},
                         Row{"xdg-activation-token-abc", std::nullopt}, Row{"", std::nullopt}}) {
    EXPECT_EQ(startup_id_time(row.id), row.time) << row.id;
  }
}

}  // namespace
}  // namespace tallowmere::shell
