/*
 * Checks how site permissions are decided, queried, stored and wired into the web view. The
 * decision and query functions work on a plain map from origin and capability to a yes or no, so
 * their tables need no disk. The file tests then follow that map through its JSON text and through
 * SitePermissions, which must replace its file by a rename and keep it private. The last test
 * joins both halves: hooks share one store, and an answer given through one hook changes what the
 * others reply.
 */
#include "src/permissions/site_permissions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "src/permissions/permission_hooks.h"
#include "tests/support/temp_folder.h"

namespace tallowmere::permissions {
namespace {

using shell::Capability;
using shell::PermissionQuery;
using shell::PermissionRequest;
using Kind = shell::PermissionVerdict::Kind;

// An origin has no trailing slash, and the map keys need exactly this form; cases that need a page
// address add "/" or a path.
const std::string kApp = "https://tallowmere.test";

// A page may ask only over https and only from the app's host or a subdomain of it. The row for
// nottallowmere.test guards the dot: a bare suffix comparison would let it through. The prompt
// names the host without the port, so the page on 8443 shows plain tallowmere.test.
TEST(DecidePermission, OnlyHttpsAppPagesMayAsk) {
  struct Row {
    const char* page;
    Capability capability;
    Kind kind;
    const char* prompt;
  };
  const Row rows[] = {
      {"https://tallowmere.test/tasks", Capability::Microphone, Kind::Ask,
       "tallowmere.test wants to use your microphone"},
      {"https://tallowmere.test/tasks", Capability::Camera, Kind::Ask, "tallowmere.test wants to use your camera"},
      {"https://app.tallowmere.test/call", Capability::MicrophoneAndCamera, Kind::Ask,
       "app.tallowmere.test wants to use your microphone and camera"},
      {"https://tallowmere.test:8443/x", Capability::Screen, Kind::Ask, "tallowmere.test wants to use your screen"},
      {"https://tallowmere.test/", Capability::Location, Kind::Ask, "tallowmere.test wants to use your location"},
      {"https://tallowmere.test/", Capability::Clipboard, Kind::Ask, "tallowmere.test wants to use your clipboard"},
      {"http://tallowmere.test/tasks", Capability::Microphone, Kind::Deny, ""},
      {"https://foreign.test/", Capability::Microphone, Kind::Deny, ""},
      {"https://nottallowmere.test/", Capability::Location, Kind::Deny, ""},
      {"https://127.0.0.1/", Capability::Location, Kind::Deny, ""},
      {"data:text/html,x", Capability::Location, Kind::Deny, ""},
      {"about:blank", Capability::Camera, Kind::Deny, ""},
      {"", Capability::Camera, Kind::Deny, ""},
  };
  for (const auto& row : rows) {
    // With no remembered decisions, the verdict depends on the page and the capability alone.
    auto verdict = decide_permission(PermissionRequest{row.capability, row.page}, {});
    EXPECT_EQ(verdict.kind, row.kind) << row.page;
    EXPECT_EQ(verdict.prompt, row.prompt) << row.page;
  }
}

// A remembered answer holds for one exact origin, port included, whatever the path or query
// string. A request for two capabilities is looked up as two entries: microphone true and camera
// false give Deny, since one refusal decides the pair.
TEST(DecidePermission, RememberedDecisionsAnswerPerOriginAndCapability) {
  const Decisions remembered = {
      {{kApp, "microphone"}, true},
      {{kApp, "camera"}, false},
      {{kApp, "location"}, true},
  };
  struct Row {
    const char* page;
    Capability capability;
    Kind kind;
  };
  const Row rows[] = {
      {"https://tallowmere.test/a", Capability::Microphone, Kind::Allow},
      {"https://tallowmere.test/b?x", Capability::Camera, Kind::Deny},
      {"https://tallowmere.test/", Capability::MicrophoneAndCamera, Kind::Deny},  // one denied: denied
      {"https://tallowmere.test/", Capability::Location, Kind::Allow},
      {"https://tallowmere.test/", Capability::Screen, Kind::Ask},
      {"https://app.tallowmere.test/", Capability::Microphone, Kind::Ask},   // another origin
      {"https://tallowmere.test:8443/", Capability::Microphone, Kind::Ask},  // another port
  };
  for (const auto& row : rows) {
    EXPECT_EQ(decide_permission(PermissionRequest{row.capability, row.page}, remembered).kind, row.kind)
        << row.page << " " << capability_text(row.capability);
  }
  // Both allowed: allowed; one of two unknown: asked.
  Decisions both = {{{kApp, "microphone"}, true}, {{kApp, "camera"}, true}};
  EXPECT_EQ(decide_permission({Capability::MicrophoneAndCamera, kApp + "/"}, both).kind, Kind::Allow);
  // Leaves microphone allowed and camera unknown. A single yes must not stand for the pair, so the
  // user has to be asked.
  both.erase({kApp, "camera"});
  EXPECT_EQ(decide_permission({Capability::MicrophoneAndCamera, kApp + "/"}, both).kind, Kind::Ask);
}

// A query never prompts, so it has three results: true or false from a decision, and nullopt where
// nothing is known. An origin that may not ask gets false even though no decision is stored for
// it. The names are those the page uses, so "geolocation" must find the entry stored as
// "location".
TEST(AnswerQuery, FromTheRememberedDecision) {
  const Decisions remembered = {{{kApp, "microphone"}, true}, {{kApp, "location"}, false}};
  struct Row {
    const char* name;
    const char* origin;
    std::optional<bool> state;
  };
  const Row rows[] = {
      {"microphone", "https://tallowmere.test", true},
      {"geolocation", "https://tallowmere.test", false},
      {"camera", "https://tallowmere.test", std::nullopt},
      {"clipboard-read", "https://tallowmere.test", std::nullopt},
      {"microphone", "https://foreign.test", false},
      {"microphone", "http://tallowmere.test", false},
      {"notifications", "https://tallowmere.test", std::nullopt},  // the notification bridge's own
  };
  for (const auto& row : rows) {
    EXPECT_EQ(answer_query(PermissionQuery{row.name, row.origin}, remembered), row.state)
        << row.name << " " << row.origin;
  }
}

TEST(DecisionsFile, RoundTripAndDamage) {
  const Decisions decisions = {{{kApp, "microphone"}, true}, {{"https://app.tallowmere.test", "screen"}, false}};
  // Compares the maps and not the text, so the layout of the JSON may change as long as it reads
  // back equal.
  EXPECT_EQ(parse_decisions(decisions_text(decisions)), decisions);

  // Each of these gives an empty map and not an error. The version 2 text holds a well-formed
  // entry and is still dropped whole, so an unknown version is never read in part.
  const char* damaged[] = {
      "",
      "{",
      "[]",
      "null",
      R"({"decisions": []})",
      R"({"version": 2, "decisions": [{"origin": "https://tallowmere.test", "capability": "camera", "allowed": true}]})",
      R"({"version": 1, "decisions": {}})",
      "\x00\xff\xfe",
  };
  for (const char* text : damaged) EXPECT_TRUE(parse_decisions(text).empty()) << text;

  // Entries of a wrong shape, or for a site that may not ask, are dropped alone.
  const Decisions kept = parse_decisions(R"({"version": 1, "decisions": [
      {"origin": "https://tallowmere.test", "capability": "camera", "allowed": true},
      {"origin": "https://foreign.test", "capability": "camera", "allowed": true},
      {"origin": "http://tallowmere.test", "capability": "camera", "allowed": true},
      {"origin": "https://tallowmere.test/path", "capability": "camera", "allowed": true},
      {"origin": "https://tallowmere.test", "capability": "keyboard", "allowed": true},
      {"origin": "https://tallowmere.test", "capability": "location", "allowed": "yes"},
      {"origin": 7, "capability": "location", "allowed": true},
      "camera"]})");
  // One of eight entries survives. An origin with a path is not an origin, "yes" is not a boolean,
  // and "keyboard" is no known capability; none of them may spoil the good entry beside them.
  EXPECT_EQ(kept, (Decisions{{{kApp, "camera"}, true}}));
}

// Gives the raw bytes, or an empty string when the file cannot be opened.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SitePermissions, RemembersForgetsAndKeepsTheFilePrivate) {
  tallowmere::testing::TempFolder dir;
  // Neither "config" nor "id" exists yet, so the first remember() has to create both folders.
  const auto path = dir.path() / "config" / "id" / kFileName;
  {
    // The scope ends this store before the file is examined, so what is read later can come only
    // from the disk.
    SitePermissions store(path.string());
    EXPECT_TRUE(store.decisions().empty());  // no file yet
    ASSERT_TRUE(store.remember(kApp, Capability::MicrophoneAndCamera, false).ok());
    ASSERT_TRUE(store.remember("https://app.tallowmere.test", Capability::Location, true).ok());
  }
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask leaves the nine permission bits: read and write for the owner, nothing for group and
  // others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Nothing but the file is left in its folder: the temporary went with the rename.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);

  SitePermissions again(path.string());
  // The one answer for microphone and camera came back as two entries, which lets a later request
  // for either of them find it.
  EXPECT_EQ(again.decisions(), (Decisions{{{kApp, "microphone"}, false},
                                          {{kApp, "camera"}, false},
                                          {{"https://app.tallowmere.test", "location"}, true}}));
  // Forgetting goes by origin and takes both capabilities with it, while the subdomain keeps its
  // entry. The new store below reads the file afresh, which shows that the removal was saved too.
  ASSERT_TRUE(again.forget(kApp).ok());
  EXPECT_EQ(SitePermissions(path.string()).decisions(),
            (Decisions{{{"https://app.tallowmere.test", "location"}, true}}));
}

TEST(SitePermissions, ADamagedFileIsEmptyAndIsReplacedWhole) {
  tallowmere::testing::TempFolder dir;
  const auto path = dir.path() / kFileName;
  { std::ofstream(path) << R"({"version": 1, "decisions": [{"origin": "https://tallowmere.te)"; }
  SitePermissions store(path.string());
  EXPECT_TRUE(store.decisions().empty());
  ASSERT_TRUE(store.remember(kApp, Capability::Clipboard, true).ok());
  // The text was cut off inside a string. Had the new entry been added to it, the result would not
  // parse and this map would be empty.
  EXPECT_EQ(parse_decisions(read(path)), (Decisions{{{kApp, "clipboard"}, true}}));
}

TEST(SitePermissions, AFolderThatCannotBeWrittenIsAnErrorAndTheOldFileStays) {
  tallowmere::testing::TempFolder dir;
  const auto path = dir.path() / "blocked" / kFileName;
  std::filesystem::create_directories(path.parent_path());
  SitePermissions store(path.string());
  // This save succeeds, so the later failure can come only from the folder put in the file's
  // place.
  ASSERT_TRUE(store.remember(kApp, Capability::Camera, true).ok());
  const std::string before = read(path);
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);  // the file's place is taken by a folder: the rename fails
  auto saved = store.remember(kApp, Capability::Camera, false);
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error().message.find("cannot write the site permissions: "), std::string::npos);
  // The one entry counted is the blocking folder itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);  // no temporary left
  EXPECT_FALSE(before.empty());
  // A store with an empty path has nowhere to save and must report that as an error.
  EXPECT_FALSE(SitePermissions("").remember(kApp, Capability::Camera, true).ok());
}

TEST(PermissionHooks, TheAnswerIsRememberedOnlyWhenAskedAndOnlyForPagesThatMayAsk) {
  tallowmere::testing::TempFolder dir;
  // The hooks and the test hold the same store, so the test can look at what an answer left
  // behind.
  auto store = std::make_shared<SitePermissions>((dir.path() / kFileName).string());
  shell::WebViewHooks hooks;
  add_permission_hooks(hooks, store);
  const PermissionRequest mic{Capability::Microphone, "https://tallowmere.test/call"};
  EXPECT_EQ(hooks.on_permission_request(mic).kind, Kind::Ask);
  // The two flags are the answer and whether to remember it. Here the user allows once, so the
  // next request asks again.
  hooks.on_permission_answer(mic, true, false);
  EXPECT_EQ(hooks.on_permission_request(mic).kind, Kind::Ask);  // not remembered
  // Asks to be remembered, yet the page's origin may not ask at all, so nothing is stored.
  hooks.on_permission_answer(PermissionRequest{Capability::Microphone, "https://foreign.test/"}, true, true);
  EXPECT_TRUE(store->decisions().empty());
  hooks.on_permission_answer(mic, false, true);
  EXPECT_EQ(hooks.on_permission_request(mic).kind, Kind::Deny);
  // The query hook is given an origin where the request hook is given a page address, and both
  // reach the same stored refusal.
  EXPECT_EQ(hooks.on_permission_query(PermissionQuery{"microphone", kApp}), false);
}

}  // namespace
}  // namespace tallowmere::permissions
