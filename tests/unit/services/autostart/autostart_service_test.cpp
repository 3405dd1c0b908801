/*
 * Drives AutostartService through enabling, checking and disabling, and looks at the files this
 * leaves in a temporary home folder. The settings carry the profile and the environment, so the
 * Linux entry and the macOS launch agent are both tested on one system. Changes report failures as
 * a status with the system's text, whereas the check answers false when no usable entry is there.
 * The last tests cover the executable's path: how an unknown one stops the application from being
 * built, and what a resolved one looks like.
 */
#include "services/autostart/autostart_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "shell/fake/fake_backend.h"
#include "tests/support/temp_folder.h"

namespace tallowmere::autostart {
namespace {

using platform::OsProfile;
using testing::fixed_environment;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

struct Fixture {
  TempFolder temp;
  std::string exe = temp / "bin/tallowmere";

  // enable() refuses an application path that does not exist, so a file is put there. Its content
  // does not matter, since nothing runs it.
  Fixture() { write_text(exe, "binary"); }

  // Each call builds an independent service, but its files lie below temp, so the fixture must
  // outlive the service.
  AutostartService service(OsProfile profile, std::map<std::string, std::string> variables) {
    AutostartSettings settings;
    settings.app_name = "Tallowmere";
    settings.identifier = "test.tallowmere.desktop";
    settings.app_path = exe;
    settings.profile = profile;
    settings.environment = fixed_environment(std::move(variables));
    return AutostartService(std::move(settings));
  }
};

TEST(Autostart, LinuxFreshAccountCreatesTheConfigFolderAndTheEntry) {
  Fixture f;
  // XDG_CONFIG_HOME points at a folder that does not exist yet.
  auto svc = f.service(OsProfile::Linux, {{"HOME", f.temp / "home"}, {"XDG_CONFIG_HOME", f.temp / "home/cfg"}});
  // Here and below, the fallback is the opposite of the expected answer, so a check that returns
  // an error fails the test as well.
  EXPECT_FALSE(svc.is_enabled().value_or(true));
  ASSERT_TRUE(svc.enable().ok());
  EXPECT_TRUE(svc.is_enabled().value_or(false));
  // The file is named after the identifier plus ".desktop". The identifier used here ends in the
  // same word, hence the doubled ending.
  auto text = read_text(f.temp / "home/cfg/autostart/test.tallowmere.desktop.desktop");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, platform::xdg_autostart_entry("Tallowmere", {f.exe}));
  ASSERT_TRUE(svc.disable().ok());
  EXPECT_FALSE(svc.is_enabled().value_or(true));
  EXPECT_TRUE(svc.disable().ok()) << "disabling twice succeeds";
}

TEST(Autostart, MacProfileWritesTheLaunchAgentAndCreatesOnlyTheLastFolder) {
  Fixture f;
  // The macOS profile creates LaunchAgents but not its parent, so Library has to exist first.
  std::filesystem::create_directories(f.temp / "home/Library");
  auto svc = f.service(OsProfile::MacOS, {{"HOME", f.temp / "home"}});
  ASSERT_TRUE(svc.enable().ok());
  ASSERT_TRUE(svc.enable().ok()) << "enabling again rewrites the file";
  auto text = read_text(f.temp / "home/Library/LaunchAgents/Tallowmere.plist");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, platform::launch_agent_plist("Tallowmere", {f.exe}));
  EXPECT_TRUE(svc.is_enabled().value_or(false));

  // Without ~/Library the folder's parent is missing: not created, OS error text.
  auto bare = f.service(OsProfile::MacOS, {{"HOME", f.temp / "bare"}});
  auto status = bare.enable();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(f.temp / "bare"));
}

TEST(Autostart, FilesAreCreatedWithModesBeforeTheMask) {
  Fixture f;
  auto svc = f.service(OsProfile::Linux, {{"HOME", f.temp / "home"}});
  // The mask belongs to the whole process. It is fixed so that the modes can be predicted, and
  // restored before the first assertion that could leave the test early. With 022, a folder asked
  // for with 0777 gets 0755, and a file asked for with 0666 gets 0644.
  mode_t old = ::umask(022);
  auto status = svc.enable();
  ::umask(old);
  ASSERT_TRUE(status.ok());
  struct stat folder {
  }, file{};
  ASSERT_EQ(::stat((f.temp / "home/.config/autostart").c_str(), &folder), 0);
  ASSERT_EQ(::stat((f.temp / "home/.config/autostart/test.tallowmere.desktop.desktop").c_str(), &file), 0);
  // The lower nine bits are the permissions; st_mode also holds the file type.
  EXPECT_EQ(folder.st_mode & 0777, 0755u);
  EXPECT_EQ(file.st_mode & 0777, 0644u);
}

TEST(Autostart, ApplicationPathErrors) {
  Fixture f;
  struct Row {
    std::string path;
    std::string error;
  };
  const Row rows[] = {
      {f.temp / "gone/tallowmere", "app path doesn't exist: " + (f.temp / "gone/tallowmere")},
      {".", "app path is not absolute: ."},  // exists (the working folder) but is relative
  };
  for (const auto& row : rows) {
    // Built by hand because the fixture's service() always sets a valid application path.
    AutostartSettings settings;
    settings.app_name = "Tallowmere";
    settings.identifier = "id";
    settings.app_path = row.path;
    settings.profile = OsProfile::Linux;
    settings.environment = fixed_environment({{"HOME", f.temp / "home"}});
    AutostartService svc(std::move(settings));
    auto status = svc.enable();
    ASSERT_FALSE(status.ok()) << row.path;
    EXPECT_EQ(status.error().message, row.error);
    // The refused call must leave no entry behind.
    EXPECT_FALSE(svc.is_enabled().value_or(true));
  }
}

TEST(Autostart, OperatingSystemErrorsAreReportedAsText) {
  Fixture f;
  // The autostart "folder" is a file: creating the entry fails.
  write_text(f.temp / "home/.config/autostart", "not a folder");
  auto svc = f.service(OsProfile::Linux, {{"HOME", f.temp / "home"}});
  auto status = svc.enable();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "Not a directory");
  // A file where the folder should be means "off" for the check, not an error.
  EXPECT_FALSE(svc.is_enabled().value_or(true));

  // The entry's name is taken by a folder: it can be neither written nor removed.
  Fixture g;
  std::filesystem::create_directories(g.temp / "home/.config/autostart/test.tallowmere.desktop.desktop");
  // Opening a folder for writing and unlinking it both fail with EISDIR on Linux, so both calls
  // give the same text.
  auto blocked = g.service(OsProfile::Linux, {{"HOME", g.temp / "home"}});
  auto write = blocked.enable();
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error().message, "Is a directory");
  auto remove = blocked.disable();
  ASSERT_FALSE(remove.ok());
  EXPECT_EQ(remove.error().message, "Is a directory");
}

// On a full disk the entry can be created but not written whole: the partial
// entry is removed and the write's failure returned, so the check (and the
// tray's mark) says "off". The entry's name is a link to /dev/full, where
// opening succeeds and every write fails with ENOSPC.
struct FullDiskCase {
  const char* name;
  OsProfile profile;
  const char* entry;  // below the home folder
};

class AutostartOnAFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(AutostartOnAFullDisk, AnEntryThatCannotBeWrittenWholeIsRemoved) {
  Fixture f;
  const std::string entry = f.temp / (std::string("home/") + GetParam().entry);
  std::filesystem::create_directories(std::filesystem::path(entry).parent_path());
  // The parent folder is made beforehand so that enable() gets as far as writing. The write
  // follows the link, whereas the removal takes away the link and not the device.
  std::filesystem::create_symlink("/dev/full", entry);
  auto svc = f.service(GetParam().profile, {{"HOME", f.temp / "home"}});
  auto status = svc.enable();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "No space left on device");
  // symlink_status looks at the link itself and does not follow it, so this proves that the name
  // is gone from the folder.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(entry)));
  EXPECT_FALSE(svc.is_enabled().value_or(true));
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, AutostartOnAFullDisk,
    ::testing::Values(FullDiskCase{"linux", OsProfile::Linux, ".config/autostart/test.tallowmere.desktop.desktop"},
                      FullDiskCase{"macos", OsProfile::MacOS, "Library/LaunchAgents/Tallowmere.plist"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without HOME there is no place for the entry. A change cannot be carried out and must say so,
// but the check succeeds with false, because nothing can be registered.
TEST(Autostart, NoHomeFolderIsAnErrorForChangesAndFalseForTheCheck) {
  Fixture f;
  AutostartSettings settings;
  settings.app_name = "Tallowmere";
  settings.identifier = "id";
  settings.app_path = f.exe;
  settings.profile = OsProfile::Linux;
  settings.environment = fixed_environment({});
  AutostartService svc(std::move(settings));
  EXPECT_FALSE(svc.enable().ok());
  EXPECT_FALSE(svc.disable().ok());
  auto enabled = svc.is_enabled();
  ASSERT_TRUE(enabled.ok());
  EXPECT_FALSE(*enabled);
}

TEST(Autostart, RegistrationFailsWhenTheExecutableIsUnknown) {
  AutostartSettings settings;
  // app_path holds either a path or the error met while finding it. The error travels inside the
  // settings and comes out, word for word, when the application is built.
  settings.app_path = fail("the path of the running executable could not be resolved: No such file or directory");
  auto backend = std::make_shared<shell::fake::FakeBackend>();
  shell::AppBuilder builder;
  builder.service(std::make_unique<AutostartService>(std::move(settings)));
  auto app = builder.build(backend);
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.error().message, "the path of the running executable could not be resolved: No such file or directory");
}

TEST(Autostart, RunningExecutableIsAbsoluteAndResolved) {
  auto path = running_executable_path();
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(path->front(), '/');
  // Resolving the path again must change nothing, which holds only if it contains no symbolic
  // links and no "." or ".." parts. The next check compares it with the kernel's own link to the
  // running program, so the test needs a Linux /proc.
  EXPECT_EQ(std::filesystem::canonical(*path).string(), *path);
  EXPECT_EQ(std::filesystem::canonical("/proc/self/exe").string(), *path);
}

}  // namespace
}  // namespace tallowmere::autostart
