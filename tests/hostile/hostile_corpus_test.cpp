// Every case of the hostile update corpus (written by make_corpus.py into the
// folder named by TM_HOSTILE_CORPUS) goes through the updater's own
// download-verify-install path, and through the install helper's
// copy-verify-install path, against an installed bundle in a fresh folder:
// the package is served from memory, verified with the trusted test key, and
// installed only when that succeeded. Afterwards nothing outside the install
// location may have changed, no temporary folder may be left, and the bundle
// is either untouched (refused) or the complete new one without special files
// or setuid/setgid bits.
#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "lib/base64.h"
#include "platform/update_profile.h"
#include "services/updater/download/verify.h"
#include "services/updater/install/install.h"
#include "services/updater/install/install_as_root.h"
#include "services/updater/install/install_location.h"
#include "services/updater/updater.h"
#include "tests/support/temp_folder.h"

namespace tallowmere::updater {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Binary mode keeps the bytes exact for hashing and signature checks. A file that cannot be opened
// reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Two lower-case digits per byte, high half first: 0x4f gives 4 and 15, so "4f". The result is
// compared as text with the manifest's hashes, so the case of the letters matters.
std::string sha256_hex(std::string_view data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// An unset variable gives an empty path, which the manifest test reports by name.
fs::path corpus_dir() {
  const char* dir = std::getenv("TM_HOSTILE_CORPUS");
  return dir != nullptr ? fs::path(dir) : fs::path();
}

fs::path key_dir() {
  const char* dir = std::getenv("TM_TEST_KEY_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path();
}

// Never throws for a missing or malformed manifest: no file gives an empty object, and the false
// argument makes a parse error give a discarded value. This runs while the tests are being
// registered, before one of them could report an exception.
json load_manifest() {
  const fs::path file = corpus_dir() / "manifest.json";
  if (corpus_dir().empty() || !fs::exists(file)) return json::object();
  return json::parse(read_file(file), nullptr, false);
}

// Loaded once and kept for the whole run, so pointers and references into it stay valid.
const json& manifest() {
  static const json loaded = load_manifest();
  return loaded;
}

// No usable manifest means no names, and so no parameterized tests; `HoldsEveryCase` is the test
// that fails then.
std::vector<std::string> case_names() {
  std::vector<std::string> names;
  if (manifest().is_object() && manifest().contains("cases")) {
    for (const auto& c : manifest()["cases"]) names.push_back(c["name"].get<std::string>());
  }
  return names;
}

// Relative path -> kind, permission bits, link count and content hash (or link
// target) of everything below a folder, the folder itself included.
using Listing = std::map<std::string, std::string>;

// Works on the entry itself and does not follow links. Only regular files are opened, as reading a
// FIFO could block. The mode is printed in decimal, so 0644 shows as 420, and it includes the
// setuid, setgid and sticky bits. The link count gives away a new hard link to a file even when
// its content is the same.
std::string describe(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "gone";
  std::string kind = S_ISREG(st.st_mode)   ? "file"
                     : S_ISDIR(st.st_mode) ? "dir"
                     : S_ISLNK(st.st_mode) ? "link"
                                           : "special";
  std::string out = kind + " mode=" + std::to_string(st.st_mode & 07777) + " links=" + std::to_string(st.st_nlink);
  if (S_ISREG(st.st_mode)) out += " sha256=" + sha256_hex(read_file(path));
  if (S_ISLNK(st.st_mode)) out += " -> " + fs::read_symlink(path).string();
  return out;
}

// A skipped path is left out together with everything below it. Folders behind symbolic links are
// not entered. Two listings are equal only if names, kinds, modes, link counts, contents and link
// targets all agree.
Listing listing(const fs::path& root, const fs::path& skip = {}) {
  Listing out;
  out["."] = describe(root);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!skip.empty() && it->path() == skip) {
      // Without this the loop's increment would still step down into the skipped folder.
      it.disable_recursion_pending();
      continue;
    }
    out[fs::relative(it->path(), root).string()] = describe(it->path());
  }
  return out;
}

// Serves one package from memory as a successful download.
class MemoryHttp : public HttpClient {
 public:
  explicit MemoryHttp(std::string body) : body_(std::move(body)) {}
  // Announces the exact length, then hands the body over in pieces of at most 1 MiB: 2.5 MiB
  // arrives as 1, 1 and 0.5. A handler that returns false stops the transfer, and the Status is
  // the same as after a full one, so the refusal has to be reported by the receiver. An empty body
  // sends only the head.
  Status get(const HttpRequest&, const HeadHandler& on_head, const BodyHandler& on_body) override {
    HttpResponseHead head;
    head.status = 200;
    head.headers = {{"Content-Length", std::to_string(body_.size())}};
    if (!on_head(head)) return {};
    const auto* data = reinterpret_cast<const std::uint8_t*>(body_.data());
    for (std::size_t at = 0; at < body_.size(); at += 1 << 20) {
      if (!on_body(std::span<const std::uint8_t>(data + at, std::min<std::size_t>(1 << 20, body_.size() - at)))) {
        return {};
      }
    }
    return {};
  }

 private:
  std::string body_;
};

// A fresh folder holding an installed Linux bundle, a neighbour file beside
// it, and the process's temp folder; removed at the end.
class World {
 public:
  World() {
    apps_ = root() / "apps";
    bundle_ = apps_ / "Tallowmere";
    write_file(bundle_ / "tallowmere", "old program\n");
    // This text is what the test later looks for to tell whether the old bundle is still in place.
    write_file(bundle_ / "lib" / "engine.so", "old engine\n");
    write_file(bundle_ / ".tallowmere-bundle", "");
    // Stands outside the bundle but in the same folder, so a write that strays one level up shows
    // in the listing.
    write_file(apps_ / "neighbour.txt", "a file beside the bundle\n");
    fs::create_directories(root() / "tmp");
    ::chmod(bundle_.c_str(), 0755);
  }
  const fs::path& root() const { return folder_.path(); }
  const fs::path& bundle() const { return bundle_; }
  fs::path temp() const { return root() / "tmp"; }

 private:
  testing::TempFolder folder_{"tm-hostile"};
  fs::path apps_, bundle_;
};

// Points the system temp folder at a folder of the test for one scope.
class TempFolderOverride {
 public:
  explicit TempFolderOverride(const fs::path& folder) {
    // Copied into a string, because changing the environment may invalidate the pointer `getenv`
    // returned.
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TempFolderOverride() {
    // A variable that was unset before is removed again, not left behind as an empty one.
    if (old_)
      ::setenv("TMPDIR", old_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> old_;
};

// The updater's own path: download (served from memory), verify, install.
UpdateResult<void> update_from(const json& c, const fs::path& install_location) {
  // The bundle claims 0.1.3 and the update 9.9.9, so the version on offer is always newer. The
  // helper's path uses the same pair.
  UpdateRecord update;
  update.current_version = "0.1.3";
  update.version = "9.9.9";
  update.download_url = "https://tallowmere.test/update.tar.gz";
  update.signature = base64::encode(read_file(corpus_dir() / c["signature"].get<std::string>()));
  update.public_key = base64::encode(read_file(key_dir() / "update.pub"));
  update.install_location = install_location;
  // Takes the place of the network, so the address above is never contacted.
  update.requests.http = std::make_shared<MemoryHttp>(read_file(corpus_dir() / c["package"].get<std::string>()));
  InstallEnvironment env = default_install_environment(platform::OsProfile::Linux);
  // Being called at all fails the test; the failing Status also keeps the installer from carrying
  // on as if the privileged step had worked.
  env.privileged_install = [](const PrivilegedInstallRequest&) -> Status {
    ADD_FAILURE() << "no privileged install expected: the bundle's folder is writable";
    return fail("unexpected privileged install");
  };
  return fetch_and_install(update, nullptr, nullptr, env);
}

// The install helper's path: the package as a downloaded file, copied,
// verified with the trusted test key and installed by the helper's own steps.
UpdateResult<void> update_through_helper(const json& c, const fs::path& install_location) {
  // Removed when this function returns, before the caller lists the folders again, so it is not
  // mistaken for something the helper left.
  testing::TempFolder downloads{"tm-hostile-download"};
  write_file(downloads.path() / "package", read_file(corpus_dir() / c["package"].get<std::string>()));
  HelperArguments args;
  args.package = downloads.path() / "package";
  args.signature = base64::encode(read_file(corpus_dir() / c["signature"].get<std::string>()));
  args.expected_version = "9.9.9";
  args.program = "tallowmere";
  RootInstallEnvironment env;
  // The test's own user and group stand in for root's, so the installed files can be given to them
  // without privileges.
  env.owner = ::geteuid();
  env.group = ::getegid();
  env.running_version = "0.1.3";
  // The key is encoded once and stored inside the function, so it lives as long as the environment
  // does.
  env.verify = [key = base64::encode(read_file(key_dir() / "update.pub"))](const PackageSource& package,
                                                                           std::string_view signature) {
    return verify_package(package, signature, key);
  };
  return install_as_root(install_location, args, env);
}

// A failed ASSERT here leaves only this function, not the test that called it. Links are judged as
// links, whatever they point to.
void expect_no_special_entries(const fs::path& bundle) {
  for (auto it = fs::recursive_directory_iterator(bundle); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    ASSERT_EQ(::lstat(it->path().c_str(), &st), 0) << it->path();
    EXPECT_TRUE(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))
        << it->path() << " is a device, FIFO or socket";
    EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID), 0u) << it->path() << " kept a setuid/setgid bit";
  }
  // The iterator does not visit the folder it starts from, so the bundle folder is checked on its
  // own.
  struct stat top {};
  ASSERT_EQ(::lstat(bundle.c_str(), &top), 0);
  EXPECT_EQ(top.st_mode & (S_ISUID | S_ISGID), 0u) << "the bundle folder kept a setuid/setgid bit";
}

// Each case goes through the app's own path and through the install helper's.
class HostileCorpus : public ::testing::TestWithParam<std::tuple<std::string, bool>> {};

TEST_P(HostileCorpus, RefusedOrDefused) {
  const auto& [name, through_helper] = GetParam();
  const json* found = nullptr;
  // The pointer leads into the manifest, which is kept for the whole run, so it stays valid after
  // the loop.
  for (const auto& c : manifest()["cases"]) {
    if (c["name"] == name) found = &c;
  }
  ASSERT_NE(found, nullptr);
  const json& c = *found;
  const std::string expect = c["expect"];
  SCOPED_TRACE(c["description"].get<std::string>());

  World world;
  ASSERT_FALSE(world.root().empty());
  // Declared after the world and so destroyed before it: TMPDIR is restored before the folder it
  // names is removed.
  TempFolderOverride temp(world.temp());
  const fs::path escape = manifest()["escape_target"].get<std::string>();
  std::vector<std::string> must_not_exist;
  if (c.contains("must_not_exist")) must_not_exist = c["must_not_exist"].get<std::vector<std::string>>();
  // A path left over from elsewhere would otherwise be blamed on this update. The link's own
  // status is used, so a dangling symbolic link counts as existing too.
  for (const auto& path : must_not_exist) ASSERT_FALSE(fs::exists(fs::symlink_status(path))) << path;

  // The app finds its bundle from its executable's path; the marker allows it.
  auto location = find_install_location(world.bundle() / "tallowmere", platform::OsProfile::Linux);
  ASSERT_TRUE(location.ok()) << location.error().message;
  // Three snapshots, taken before the update runs: everything, to show that a refusal changed
  // nothing; everything but the bundle, which must stay the same even after an install; and the
  // folder that escaping entries aim for.
  const Listing world_before = listing(world.root());
  const Listing outside_before = listing(world.root(), world.bundle());
  const Listing escape_before = listing(escape);

  auto result = through_helper ? update_through_helper(c, *location) : update_from(c, *location);

  // Never anything outside the install location, whatever happened.
  EXPECT_EQ(listing(world.root(), world.bundle()), outside_before)
      << "something was written (or a temporary folder left) outside the bundle";
  EXPECT_EQ(listing(escape), escape_before) << "the folder outside the tree changed";
  for (const auto& path : must_not_exist) EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;

  // "refused_or_skipped" allows both outcomes: it may install here, and it also passes the check
  // for refused cases below. An expectation not listed here must end in an error.
  const bool may_install =
      expect == "installs" || expect == "installs_without_special_bits" || expect == "refused_or_skipped";
  if (!result.ok()) {
    std::cout << "  refused: " << result.error().message << "\n";
    EXPECT_TRUE(expect != "installs" && expect != "installs_without_special_bits")
        << "refused: " << result.error().message;
    const std::string kind = c["kind"];
    // A signature refusal must match the manifest's message word for word. Other refusals must be
    // IoFailure, and there it is enough that the message contains the manifest's text.
    if (kind == "SignatureRejected") {
      EXPECT_EQ(result.error().kind, UpdateErrorKind::SignatureRejected);
      EXPECT_EQ(result.error().message, c["error"].get<std::string>());
    } else {
      EXPECT_EQ(result.error().kind, UpdateErrorKind::IoFailure);
      EXPECT_NE(result.error().message.find(c["error"].get<std::string>()), std::string::npos)
          << "error: " << result.error().message;
    }
    EXPECT_EQ(listing(world.root()), world_before) << "the installed bundle changed although the update was refused";
    return;
  }

  ASSERT_TRUE(may_install) << "installed although it must be refused";
  // Needed before the lookup below, since reading a missing key from a const JSON object is
  // undefined.
  ASSERT_TRUE(c.contains("files"));
  // The bundle is the complete new one.
  for (const auto& [rel, hash] : c["files"].items()) {
    EXPECT_NE(describe(world.bundle() / rel).find("sha256=" + hash.get<std::string>()), std::string::npos)
        << rel << ": " << describe(world.bundle() / rel);
  }
  // A new bundle may have a file of this name too, so only the old content counts as a leftover.
  EXPECT_FALSE(fs::exists(world.bundle() / "lib" / "engine.so") &&
               read_file(world.bundle() / "lib" / "engine.so") == "old engine\n")
      << "the old bundle is still in place";
  expect_no_special_entries(world.bundle());
}

// Each case name is paired with false and true, so ten cases would make twenty tests. The suffix
// keeps the two names apart, and GoogleTest accepts only letters, digits and underscores in them,
// which limits how a case may be named.
INSTANTIATE_TEST_SUITE_P(Cases, HostileCorpus, ::testing::Combine(::testing::ValuesIn(case_names()), ::testing::Bool()),
                         [](const auto& info) {
                           return std::get<0>(info.param) + (std::get<1>(info.param) ? "_InstallHelper" : "");
                         });

// The generator wrote every kind of case; a case silently dropped would
// otherwise just mean one test fewer.
TEST(HostileCorpusManifest, HoldsEveryCase) {
  // These checks come first because an empty corpus would otherwise leave nothing to run and
  // nothing to fail.
  ASSERT_FALSE(corpus_dir().empty()) << "TM_HOSTILE_CORPUS is not set";
  ASSERT_FALSE(key_dir().empty()) << "TM_TEST_KEY_DIR is not set";
  ASSERT_TRUE(manifest().contains("cases")) << "no manifest in " << corpus_dir();
  const auto names = case_names();
  // The set drops repeated names, so it ends up smaller than the list when two cases share one;
  // the last check compares the sizes.
  const std::set<std::string> have(names.begin(), names.end());
  for (const char* name : {"benign",
                           "borrowed_key_id",
                           "key_id_mismatch",
                           "algorithm_ED_relabelled_Ed",
                           "algorithm_Ed_relabelled_ED",
                           "tampered_trusted_comment",
                           "truncated_signature_line",
                           "missing_global_signature",
                           "missing_trusted_comment",
                           "misspelled_untrusted_comment",
                           "misspelled_trusted_comment",
                           "signature_of_another_package",
                           "dotdot_entry",
                           "absolute_path",
                           "pax_long_name_dotdot",
                           "gnu_long_name_dotdot",
                           "symlink_out_then_write",
                           "hardlink_absolute",
                           "hardlink_dotdot",
                           "dir_replaced_by_symlink",
                           "char_device",
                           "block_device",
                           "fifo",
                           "setuid_setgid",
                           "truncated_tar",
                           "truncated_gzip",
                           "gzip_crc_flipped",
                           "gzip_deflate_damaged",
                           "gzip_bomb_after_end",
                           "entry_declares_over_4gib",
                           "entry_count_bomb",
                           "old_release_as_new_version",
                           "marker_without_version",
                           "marker_recording_two_versions"}) {
    // Only the listed names are required; a corpus with further cases still passes.
    EXPECT_TRUE(have.count(name)) << name;
  }
  EXPECT_EQ(have.size(), names.size()) << "two cases share a name";
}

}  // namespace
}  // namespace tallowmere::updater
