#include "platform/autostart_profile.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace tallowmere::platform {
namespace {

using testing::fixed_environment;

TEST(LaunchAgentPlist, IsTheTemplateByteForByteWithoutTrailingNewline) {
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "  <dict>\n"
      "  <key>Label</key>\n"
      "  <string>Tallowmere</string>\n"
      "  <key>ProgramArguments</key>\n"
      "  <array><string>/Applications/Tallowmere.app/Contents/MacOS/Tallowmere</string></array>\n"
      "  <key>RunAtLoad</key>\n"
      "  <true/>\n"
      "  </dict>\n"
      "</plist>";
  EXPECT_EQ(launch_agent_plist("Tallowmere", {"/Applications/Tallowmere.app/Contents/MacOS/Tallowmere"}), expected);
}

TEST(LaunchAgentPlist, EachArgumentIsOneStringElementWithNothingBetween) {
  auto text = launch_agent_plist("Tallowmere", {"/bin/app", "--hidden"});
  EXPECT_NE(text.find("  <array><string>/bin/app</string><string>--hidden</string></array>\n"), std::string::npos);
}

TEST(LaunchAgentPlist, EscapesXmlSpecialCharactersInNameAndPath) {
  auto text = launch_agent_plist("A&B <x>", {"/Users/a&b/<Apps>/T"});
  EXPECT_NE(text.find("  <string>A&amp;B &lt;x&gt;</string>\n"), std::string::npos);
  EXPECT_NE(text.find("<array><string>/Users/a&amp;b/&lt;Apps&gt;/T</string></array>"), std::string::npos);
}

TEST(XdgAutostartEntry, PlainPath) {
  EXPECT_EQ(xdg_autostart_entry("Tallowmere", {"/opt/tallowmere/tallowmere"}),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Tallowmere\n"
            "Exec=\"/opt/tallowmere/tallowmere\"\n"
            "X-GNOME-Autostart-enabled=true\n"
            "NoDisplay=false\n");
}

TEST(XdgAutostartEntry, ExecQuotesReservedCharactersOfThePath) {
  struct Row {
    const char* path;
    const char* exec;  // the Exec value as written in the file
  };
  const Row rows[] = {
      {"/opt/My Apps/tallowmere", R"("/opt/My Apps/tallowmere")"},
      {"/opt/\"q\"/t", R"("/opt/\\"q\\"/t")"},
      {"/opt/back\\slash/t", R"("/opt/back\\\\slash/t")"},
      {"/opt/$HOME/t", R"("/opt/\\$HOME/t")"},
      {"/opt/`cmd`/t", R"("/opt/\\`cmd\\`/t")"},
      {"/opt/100%u/t", R"("/opt/100%%u/t")"},
      {"/opt/it's;&|<>*?#()~/t", R"("/opt/it's;&|<>*?#()~/t")"},
      {"/opt/tab\there/t", R"("/opt/tab\there/t")"},
      {"/opt/line\nbreak/t", R"("/opt/line\nbreak/t")"},
  };
  for (const auto& row : rows) {
    auto entry = xdg_autostart_entry("Tallowmere", {row.path});
    EXPECT_NE(entry.find(std::string("\nExec=") + row.exec + "\n"), std::string::npos) << row.path << "\n" << entry;
  }
}

TEST(AutostartLocation, ByProfile) {
  auto env = fixed_environment({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/xdg/config"}});
  auto mac = autostart_location(OsProfile::MacOS, env, "Tallowmere", "test.tallowmere.desktop");
  ASSERT_TRUE(mac.ok());
  EXPECT_EQ(mac->folder, "/home/ann/Library/LaunchAgents");
  EXPECT_EQ(mac->file, "/home/ann/Library/LaunchAgents/Tallowmere.plist");
  EXPECT_FALSE(mac->create_parents);
  auto linux = autostart_location(OsProfile::Linux, env, "Tallowmere", "test.tallowmere.desktop");
  ASSERT_TRUE(linux.ok());
  EXPECT_EQ(linux->file, "/xdg/config/autostart/test.tallowmere.desktop.desktop");
  EXPECT_TRUE(linux->create_parents);
}

TEST(UserFolders, HomeAndConfigHomeRules) {
  struct Row {
    const char* name;
    std::map<std::string, std::string> variables;
    std::optional<std::string> database;
    const char* home;         // nullptr: an error
    const char* config_home;  // nullptr: an error
  };
  const Row rows[] = {
      {"home from HOME", {{"HOME", "/h"}}, "/db", "/h", "/h/.config"},
      {"empty HOME uses the user database", {{"HOME", ""}}, "/db", "/db", "/db/.config"},
      {"unset HOME uses the user database", {}, "/db", "/db", "/db/.config"},
      {"no home at all", {}, std::nullopt, nullptr, nullptr},
      {"XDG_CONFIG_HOME wins", {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x"}}, std::nullopt, "/h", "/x"},
      {"XDG_CONFIG_HOME without any home", {{"XDG_CONFIG_HOME", "/x"}}, std::nullopt, nullptr, "/x"},
      {"empty XDG_CONFIG_HOME", {{"HOME", "/h"}, {"XDG_CONFIG_HOME", ""}}, std::nullopt, "/h", "/h/.config"},
      {"relative XDG_CONFIG_HOME is ignored",
       {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "cfg"}},
       std::nullopt,
       "/h",
       "/h/.config"},
  };
  for (const auto& row : rows) {
    auto env = fixed_environment(row.variables, row.database);
    auto home = home_folder(env);
    auto config = config_home(env);
    if (row.home) {
      ASSERT_TRUE(home.ok()) << row.name;
      EXPECT_EQ(*home, row.home) << row.name;
    } else {
      EXPECT_FALSE(home.ok()) << row.name;
    }
    if (row.config_home) {
      ASSERT_TRUE(config.ok()) << row.name;
      EXPECT_EQ(*config, row.config_home) << row.name;
    } else {
      EXPECT_FALSE(config.ok()) << row.name;
    }
  }
}

TEST(UserFolders, WindowStateFolderByProfile) {
  auto env = fixed_environment({{"HOME", "/home/ann"}});
  EXPECT_EQ(app_data_folder(OsProfile::MacOS, env, "com.example.desktop").value_or(""),
            "/home/ann/Library/Application Support/com.example.desktop");
  EXPECT_EQ(app_data_folder(OsProfile::Linux, env, "com.example.desktop").value_or(""),
            "/home/ann/.config/com.example.desktop");
}

}  // namespace
}  // namespace tallowmere::platform
