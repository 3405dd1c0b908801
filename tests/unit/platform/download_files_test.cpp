/*
 * Follows a download to its final name: the suggested name is reduced to a plain base name, the
 * folder is chosen from the XDG user-dirs text or the home folder, and the temporary file is
 * published under the first free numbered name. The last test covers the removal of partial files
 * left behind, which spares files that are locked, newer than the given start, symbolic links or
 * without the partial prefix. Name and entry rules are checked with tables, while publishing and
 * removal work on real files in a temporary folder.
 */
#include "platform/download_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>

#include "lib/file_lock.h"
#include "lib/unique_file.h"
#include "tests/support/temp_folder.h"

namespace tallowmere::platform {
namespace {

using tallowmere::numbered_name;
using tallowmere::publish_without_replacing;

using tallowmere::testing::read_text;
using tallowmere::testing::TempFolder;
using tallowmere::testing::write_text;

// The steps build on each other: control characters go before leading dots are stripped, so
// "\x01.x" becomes ".x" and then "x", and they go before trailing blanks are stripped, so an
// override cannot shield the blank in front of it. A name with nothing left becomes "download".
TEST(SafeBaseName, KeepsOnlyAHarmlessBaseName) {
  struct Row {
    const char* name;
    std::string suggested;
    std::string expected;
  };
  // Some literals are split after a hex escape because \x takes every hex digit that follows:
  // unsplit, \x01 and the letter b would be read as one number.
  const Row rows[] = {
      {"plain", "report.csv", "report.csv"},
      {"folder parts", "../../evil.sh", "evil.sh"},
      {"absolute", "/etc/passwd", "passwd"},
      {"backslashes", "..\\..\\evil.bat", "evil.bat"},
      {"trailing separator", "folder/", "download"},
      {"leading dots", "...hidden", "hidden"},
      {"dot file", ".bashrc", "bashrc"},
      {"only dots", "..", "download"},
      {"empty", "", "download"},
      {"control characters",
       std::string("a\x01"
                   "b\nc\x7f"
                   "d\te.txt"),
       "abcde.txt"},
      {"C1 control",
       "a\xc2\x85"
       "b.txt",
       "ab.txt"},
      {"dots after controls", std::string("\x01.x"), "x"},
      {"inner dots kept", "archive.tar.gz", "archive.tar.gz"},
      {"unicode kept",
       "Ber\xc3\xa4"
       "cht \xe2\x82\xac.pdf",
       "Ber\xc3\xa4"
       "cht \xe2\x82\xac.pdf"},
      {"blanks kept", "my report (final).csv", "my report (final).csv"},
      // Bidirectional controls, which make a name read backwards.
      {"right-to-left override", "invoice\u202Efdp.desktop", "invoicefdp.desktop"},
      {"every embedding and override", "a\u202Ab\u202Bc\u202Cd\u202De\u202Ef.txt", "abcdef.txt"},
      {"every isolate", "a\u2066b\u2067c\u2068d\u2069e.txt", "abcde.txt"},
      {"neighbours of the controls kept", "a\u2029b\u202Fc\u2065d\u206A.txt", "a\u2029b\u202Fc\u2065d\u206A.txt"},
      {"a control cut short at the end", "a.txt\xe2\x80", "a.txt\xe2\x80"},
      // Trailing dots and blanks.
      {"trailing dots", "report.pdf...", "report.pdf"},
      {"trailing blanks and dots", "report.pdf . . ", "report.pdf"},
      {"only dots and blanks", ". . .", "download"},
      {"an override hiding a trailing blank", "x.pdf \u202E", "x.pdf"},
  };
  for (const auto& row : rows) EXPECT_EQ(safe_base_name(row.suggested), row.expected) << row.name;
}

TEST(SafeBaseName, CutsTo255BytesWithoutSplittingACharacter) {
  EXPECT_EQ(safe_base_name(std::string(300, 'a')), std::string(255, 'a'));
  // 254 ASCII bytes then a two-byte character: it does not fit and goes whole.
  const std::string name = std::string(254, 'a') + "\xc3\xa4" + "bc";
  // The two-byte character would fill bytes 255 and 256, so the cut moves back to 254. The "bc"
  // after it is lost too, since the name is cut there and not closed up.
  EXPECT_EQ(safe_base_name(name), std::string(254, 'a'));
  // Cut at the limit, a blank that ends up last goes too.
  EXPECT_EQ(safe_base_name(std::string(254, 'a') + " b"), std::string(254, 'a'));
  // Folder parts go before the length is counted.
  EXPECT_EQ(safe_base_name(std::string(300, 'x') + "/short.txt"), "short.txt");
}

// Number 0 means the name as it is. The extension starts at the last dot, so "archive.tar.gz" is
// numbered before ".gz", but a dot in first place starts no extension: ".profile" gets its number
// at the end.
TEST(NumberedName, PutsTheNumberBeforeTheExtension) {
  struct Row {
    std::string name;
    unsigned number;
    std::string expected;
  };
  const Row rows[] = {
      {"report.csv", 0, "report.csv"},       {"report.csv", 1, "report (1).csv"},
      {"report.csv", 12, "report (12).csv"}, {"archive.tar.gz", 1, "archive.tar (1).gz"},
      {"README", 2, "README (2)"},           {".profile", 1, ".profile (1)"},
      {"trailing.", 1, "trailing (1)."},
  };
  for (const auto& row : rows) EXPECT_EQ(numbered_name(row.name, row.number), row.expected) << row.name;
}

TEST(NumberedName, StaysWithin255Bytes) {
  // 251 + 4 bytes already fill the limit, so the 4 bytes of " (1)" must come out of the stem: 247
  // + 4 + 4 = 255. The extension stays whole.
  const std::string name = std::string(251, 'a') + ".csv";
  const std::string numbered = numbered_name(name, 1);
  EXPECT_EQ(numbered.size(), 255u);
  EXPECT_EQ(numbered, std::string(247, 'a') + " (1).csv");
}

TEST(NumberedName, AnExtensionTooLongForTheNumberIsShortenedFirst) {
  // A 254-byte name that is nearly all extension.
  const std::string extension = "." + std::string(250, 'e');
  const std::string name = "abc" + extension;
  // The numbers give marks of different length: " (1)" has 4 bytes and leaves 255 - 3 - 4 = 248
  // for the extension with its dot, " (10000)" has 8 and leaves 244. The mark itself is never
  // shortened, or two numbers could end in the same name.
  for (unsigned number : {1u, 2u, 10000u}) {
    const std::string mark = " (" + std::to_string(number) + ")";
    const std::string numbered = numbered_name(name, number);
    EXPECT_EQ(numbered, "abc" + mark + extension.substr(0, 255 - 3 - mark.size())) << number;
    EXPECT_EQ(numbered.size(), 255u);
  }
  // A long stem keeps its first 16 bytes beside a long extension.
  const std::string both = std::string(40, 's') + "." + std::string(245, 'e');
  // Both parts are cut here: 16 bytes of stem, 4 of mark, the dot and 234 of extension make 255.
  EXPECT_EQ(numbered_name(both, 1), std::string(16, 's') + " (1)." + std::string(234, 'e'));
  // The cut never splits a character of the extension.
  std::string euros;
  for (int i = 0; i < 84; ++i) euros += "\xe2\x82\xac";  // 252 bytes: a 254-byte name with "a."
  const std::string shorter = euros.substr(0, 83 * 3);
  // "a (1)." takes 6 bytes and leaves 249, which is room for exactly 83 three-byte characters. The
  // 84th is dropped whole.
  EXPECT_EQ(numbered_name("a." + euros, 1), "a (1)." + shorter);
}

TEST(PublishWithoutReplacing, A254ByteNameSavedTwiceKeepsBoth) {
  TempFolder temp;
  const std::string name = "a." + std::string(252, 'x');  // 254 bytes: the mark and the extension exceed 255
  ASSERT_EQ(name.size(), 254u);
  write_text(temp / ".part-a", "first");
  write_text(temp / ".part-b", "second");
  auto first = publish_without_replacing(temp / ".part-a", temp.path(), name);
  ASSERT_TRUE(first.ok()) << first.error().message;
  // The full name is now taken, so number 1 is tried. With its mark the name would have 258 bytes,
  // so the extension is shortened; the shorter name must still differ from the first one.
  auto second = publish_without_replacing(temp / ".part-b", temp.path(), name);
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(*first, temp / name);
  EXPECT_NE(*second, *first);
  EXPECT_EQ(read_text(*first), "first");
  EXPECT_EQ(read_text(*second), "second");
  EXPECT_FALSE(std::filesystem::exists(temp / ".part-b"));
}

// A value counts only when it is in double quotes and is absolute once $HOME is replaced. $HOME is
// recognised only as a whole path part, so "$HOMEX/d" is refused instead of becoming the home
// folder followed by "X/d". The key must match in full, and a later entry overrides an earlier
// one.
TEST(XdgUserDir, ReadsTheEntryAsTheUserDirsToolsWriteIt) {
  const std::string home = "/home/ada";
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"home relative", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/ada/Downloads"},
      {"translated", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads neu\"\n",
       "/home/ada/Downloads neu"},
      {"absolute", "XDG_DOWNLOAD_DIR=\"/data/incoming\"", "/data/incoming"},
      {"escaped quote", "XDG_DOWNLOAD_DIR=\"$HOME/a\\\"b\"", "/home/ada/a\"b"},
      {"home itself", "XDG_DOWNLOAD_DIR=\"$HOME\"", "/home/ada"},
      {"relative refused", "XDG_DOWNLOAD_DIR=\"Downloads\"", std::nullopt},
      {"$HOMEX is not $HOME", "XDG_DOWNLOAD_DIR=\"$HOMEX/d\"", std::nullopt},
      {"unquoted refused", "XDG_DOWNLOAD_DIR=$HOME/Downloads", std::nullopt},
      {"unterminated refused", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads", std::nullopt},
      {"commented out", "# XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"", std::nullopt},
      {"other key only", "XDG_MUSIC_DIR=\"$HOME/Music\"", std::nullopt},
      {"longer key", "XDG_DOWNLOAD_DIRS=\"$HOME/x\"", std::nullopt},
      {"last one wins", "XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"", "/home/ada/b"},
      {"empty file", "", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(xdg_user_dir_entry(row.text, "XDG_DOWNLOAD_DIR", home), row.expected) << row.name;
  }
}

// The entry counts on Linux only. A missing file (nullopt) and a text without the download key
// both fall back to Downloads in the home folder, and macOS ignores the entry even when there is
// one.
TEST(DownloadFolder, XdgEntryOnLinuxElseDownloadsInHome) {
  const std::string entry = "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  EXPECT_EQ(choose_download_folder(OsProfile::Linux, "/h", entry), "/h/Fetched");
  EXPECT_EQ(choose_download_folder(OsProfile::Linux, "/h", std::nullopt), "/h/Downloads");
  EXPECT_EQ(choose_download_folder(OsProfile::Linux, "/h", std::string("XDG_MUSIC_DIR=\"$HOME/M\"")), "/h/Downloads");
  EXPECT_EQ(choose_download_folder(OsProfile::MacOS, "/h", entry), "/h/Downloads");
}

TEST(DownloadFolder, ReadsTheUserDirsFileOfTheConfigHome) {
  TempFolder temp;
  auto env = tallowmere::testing::fixed_environment({{"HOME", temp / "home"}, {"XDG_CONFIG_HOME", temp / "cfg"}});
  // No user-dirs.dirs exists yet, so the default applies. The same environment gives the other
  // folder once the file is written, which shows that the answer is not kept from the first call.
  EXPECT_EQ(*download_folder(OsProfile::Linux, env), temp / "home/Downloads");
  write_text(temp / "cfg/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n");
  EXPECT_EQ(*download_folder(OsProfile::Linux, env), temp / "home/Incoming");
  auto no_home = tallowmere::testing::fixed_environment({});
  EXPECT_FALSE(download_folder(OsProfile::Linux, no_home).ok());
}

TEST(PublishWithoutReplacing, NumbersTakenNamesAndLeavesExistingFilesAlone) {
  TempFolder temp;
  write_text(temp / "report.csv", "first");
  write_text(temp / "report (1).csv", "second");
  write_text(temp / ".part-a", "third");
  // "report.csv" and "report (1).csv" are taken, so number 2 is the first free one. The temporary
  // name must be gone afterwards: the file is moved, not copied.
  auto published = publish_without_replacing(temp / ".part-a", temp.path(), "report.csv");
  ASSERT_TRUE(published.ok()) << published.error().message;
  EXPECT_EQ(*published, temp / "report (2).csv");
  EXPECT_EQ(read_text(temp / "report.csv"), "first");
  EXPECT_EQ(read_text(temp / "report (1).csv"), "second");
  EXPECT_EQ(read_text(temp / "report (2).csv"), "third");
  EXPECT_FALSE(std::filesystem::exists(temp / ".part-a"));

  write_text(temp / ".part-b", "fourth");
  published = publish_without_replacing(temp / ".part-b", temp.path(), "new.txt");
  ASSERT_TRUE(published.ok());
  EXPECT_EQ(*published, temp / "new.txt");
  EXPECT_EQ(read_text(temp / "new.txt"), "fourth");
}

TEST(PublishWithoutReplacing, ReportsAMissingTemporaryFile) {
  TempFolder temp;
  // The message is the system's text for ENOENT, and the failed call must not leave an empty file
  // under the final name.
  auto published = publish_without_replacing(temp / ".gone", temp.path(), "x.txt");
  ASSERT_FALSE(published.ok());
  EXPECT_EQ(published.error().message, "No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(temp / "x.txt"));
}

// A process that holds the lock of an unfinished download's file, as a
// running instance does, until it is killed.
class DownloadHolder {
 public:
  // The lock is taken after the fork, in the child, so this process holds no descriptor that would
  // keep it alive. The child reports through the pipe, and the constructor waits for that byte:
  // once it returns, the lock is held.
  explicit DownloadHolder(const std::string& path) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      auto lock = FileLock::try_acquire(path);
      const char answer = lock ? 'y' : 'n';
      if (::write(ready[1], &answer, 1) != 1) ::_exit(2);
      // pause() returns after a handled signal, hence the loop. The child must never leave this
      // block, or it would go on running the parent's tests.
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    // The parent has closed its own write end, so a child that dies before answering gives end of
    // file here and a failed check, not a read that blocks forever.
    EXPECT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    ::close(ready[0]);
  }
  ~DownloadHolder() { kill(); }
  // Waiting for the child makes sure that the process has ended, and its lock with it, before the
  // caller goes on. Resetting pid_ makes a second call harmless: the destructor calls this again
  // after an explicit kill(), when the number might belong to another process.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Sets access and modification time to a fixed moment in 2017, long before any start time used
// here. AT_SYMLINK_NOFOLLOW changes the link's own times, not those of its target.
void age(const std::string& path) {
  timespec times[2] = {{1'500'000'000, 0}, {1'500'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(AbandonedDownloads, OnlyUnheldHiddenFilesOfThisUserGo) {
  TempFolder folder("tm-downloads");
  const std::string dir = folder.path().string();
  const std::string prefix(kPartialDownloadPrefix);
  const std::string held = dir + "/" + prefix + "held01";
  const std::string dead = dir + "/" + prefix + "dead01";
  const std::string fresh = dir + "/" + prefix + "fresh1";
  const std::string linked = dir + "/" + prefix + "link01";
  const std::string finished = dir + "/report.csv";
  // The engine writes the bytes beside the file it was given.
  const std::string held_bytes = held + ".wkdownload";
  const std::string dead_bytes = dead + ".wkdownload";
  // The paths each differ from the dead download in one respect, such as a held lock, a recent
  // time or a name without the prefix, so a wrong removal points to the rule that was broken.
  for (const auto& path : {held, dead, fresh, finished, held_bytes, dead_bytes, dir + "/target"}) {
    write_text(path, "bytes");
  }
  ASSERT_EQ(::symlink((dir + "/target").c_str(), linked.c_str()), 0);
  // fresh is left out on purpose and keeps its current time. The link is aged as well, so its age
  // cannot be what spares it.
  for (const auto& path : {held, dead, finished, linked, held_bytes, dead_bytes, dir + "/target"}) age(path);

  DownloadHolder running(held);
  { DownloadHolder killed(dead); }  // its holder was killed: nobody writes it any more
  const auto start = std::chrono::system_clock::now() - std::chrono::seconds(5);  // fresh is newer

  auto removed = remove_abandoned_downloads(dir, start);
  // The order in which files are removed is not part of the contract, so the list is sorted. A
  // path sorts before the same path with a suffix.
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{dead, dead_bytes}));
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_EQ(read_text(held), "bytes") << "a download in progress in another instance";
  EXPECT_EQ(read_text(held_bytes), "bytes") << "the bytes of a download in progress";
  EXPECT_TRUE(std::filesystem::exists(fresh)) << "made after this start";
  // Old and without a lock, the link is still left alone, and so is the file it points to.
  EXPECT_TRUE(std::filesystem::is_symlink(linked));
  EXPECT_EQ(read_text(dir + "/target"), "bytes");
  EXPECT_EQ(read_text(finished), "bytes");

  // Nothing but the lock protected these two files: with the holder dead, the same call with the
  // same start time removes them. The bytes file is covered by the lock on the file beside it,
  // having none of its own.
  running.kill();
  removed = remove_abandoned_downloads(dir, start);
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{held, held_bytes}));
  // A folder that does not exist gives an empty list.
  EXPECT_TRUE(remove_abandoned_downloads(dir + "/missing", start).empty());
}

}  // namespace
}  // namespace tallowmere::platform
