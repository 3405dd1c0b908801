#include "shell/gtk/glib_holders.h"

#include <gtest/gtest.h>

namespace tallowmere::shell::gtk {
namespace {

// A GLib call that fails and says why.
bool read_missing_file(GError** error) {
  gchar* contents = nullptr;
  const bool read = g_file_get_contents("/nonexistent/tallowmere-holder-test", &contents, nullptr, error);
  g_free(contents);
  return read;
}

TEST(ErrorHolder, HoldsTheErrorOfTheLastCallAndReleasesTheEarlierOne) {
  ErrorHolder error;
  EXPECT_FALSE(error);
  EXPECT_EQ(error_message(error), "");

  ASSERT_FALSE(read_missing_file(error.out()));
  ASSERT_TRUE(error);
  EXPECT_NE(error_message(error).find("tallowmere-holder-test"), std::string::npos) << error_message(error);

  // A second call through the same holder: GLib refuses to overwrite a set
  // GError, so out() must have released the first one (a leak otherwise,
  // which the address sanitizer reports).
  ASSERT_FALSE(read_missing_file(error.out()));
  ASSERT_TRUE(error);

  gchar* contents = nullptr;
  ASSERT_TRUE(g_file_get_contents("/proc/self/stat", &contents, nullptr, error.out()));
  g_free(contents);
  EXPECT_FALSE(error) << "a call that succeeds leaves the holder empty";
}

}  // namespace
}  // namespace tallowmere::shell::gtk
