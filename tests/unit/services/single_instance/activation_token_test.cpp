/*
 * Checks both ends of passing an activation token from a second launch to the running one.
 * with_activation_token adds it behind the other arguments, and take_activation_token splits a
 * received list into the remaining arguments and the token. Two tables test each half alone; the
 * last test joins them through encode_handoff and decode_handoff.
 */
#include "services/single_instance/activation_token.h"

#include <gtest/gtest.h>

#include "services/single_instance/handoff_message.h"

namespace tallowmere::single_instance {
namespace {

using Args = std::vector<std::string>;
const std::string kProgram = "/opt/Tallowmere/tallowmere";

TEST(ActivationToken, TheSenderAppendsAUsableTokenAsItsLastArgument) {
  struct Row {
    const char* name;
    std::string token;
    Args expected;
  };
  // The length 5 keeps the zero byte in the token: built from the bare literal, the string would
  // end at "ab", a usable token, and the row would test nothing.
  const Row rows[] = {
      {"a token", "sway-1234_abc", {kProgram, "tallowmere://tasks", "--xdg-activation-token=sway-1234_abc"}},
      {"no token", "", {kProgram, "tallowmere://tasks"}},
      {"a zero byte would split the argument", std::string("ab\0cd", 5), {kProgram, "tallowmere://tasks"}},
      {"not UTF-8", "ab\xff", {kProgram, "tallowmere://tasks"}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(with_activation_token({kProgram, "tallowmere://tasks"}, row.token), row.expected) << row.name;
  }
}

TEST(ActivationToken, TheReceiverTakesOnlyATrailingTokenArgumentOff) {
  struct Row {
    const char* name;
    Args received;
    ReceivedLaunch expected;
  };
  // Position decides: the same text stays an ordinary argument in the middle or at index 0, even
  // when index 0 is also the last. An empty value still has its argument removed.
  const Row rows[] = {
      {"token after a link",
       {kProgram, "tallowmere://tasks", "--xdg-activation-token=t1"},
       {{kProgram, "tallowmere://tasks"}, "t1"}},
      {"token alone", {kProgram, "--xdg-activation-token=t1"}, {{kProgram}, "t1"}},
      {"an empty token is no token", {kProgram, "--xdg-activation-token="}, {{kProgram}, ""}},
      {"no token (an older second launch)", {kProgram, "tallowmere://tasks"}, {{kProgram, "tallowmere://tasks"}, ""}},
      {"not last: an ordinary argument",
       {kProgram, "--xdg-activation-token=t1", "tallowmere://tasks"},
       {{kProgram, "--xdg-activation-token=t1", "tallowmere://tasks"}, ""}},
      {"the program's own path is never taken", {"--xdg-activation-token=t1"}, {{"--xdg-activation-token=t1"}, ""}},
      {"nothing at all", {}, {{}, ""}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(take_activation_token(row.received), row.expected) << row.name;
  }
}

TEST(ActivationToken, ItSurvivesTheHandOffMessage) {
  // The token ends in a two-byte UTF-8 character, so it passes the check that drops "ab\xff"
  // above.
  const Args sent = with_activation_token({kProgram, "", "tallowmere://a b"}, "tok-\xc3\xa9");
  auto message = decode_handoff(encode_handoff("/home/u", sent));
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(take_activation_token(message->arguments),
            (ReceivedLaunch{{kProgram, "", "tallowmere://a b"}, "tok-\xc3\xa9"}));
}

}  // namespace
}  // namespace tallowmere::single_instance
