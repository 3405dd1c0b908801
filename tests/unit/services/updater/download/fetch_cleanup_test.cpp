// The whole update through fetch_and_install with the package on disk:
// whichever way it ends, nothing of the download stays beside the bundle, and
// every failure gives the error it gave when the package was held in memory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/updater/install/install_leftovers.h"
#include "services/updater/updater.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fake_http.h"
#include "tests/support/minisign_builder.h"
#include "tests/support/test_process.h"

namespace tallowmere::updater {
namespace {

namespace fs = std::filesystem;
namespace helpers = ::tallowmere::testing;  // the builders; updater::testing is the fake HTTP client
using helpers::MinisignKey;
using testing::CannedResponse;
using testing::FakeHttpClient;

const char* kUrl = "https://tallowmere.test/update.tar.gz";

std::vector<std::uint8_t> new_bundle_package() {
  return helpers::make_tar_gz({helpers::dir("Tallowmere/"), helpers::file("Tallowmere/tallowmere", "new", 0755),
                               helpers::file("Tallowmere/.tallowmere-bundle", "version=0.2.0\n")});
}

// The body in pieces of 100 bytes, the way a network hands it over.
CannedResponse serve(const std::vector<std::uint8_t>& body) {
  CannedResponse response;
  response.status = 200;
  response.headers = {{"Content-Length", std::to_string(body.size())}};
  for (std::size_t at = 0; at < body.size(); at += 100) {
    response.pieces.emplace_back(body.begin() + at, body.begin() + std::min(body.size(), at + 100));
  }
  return response;
}

// An installed Linux bundle alone in its folder; the update works beside it.
class FetchCleanup : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(location_);
    helpers::write_file(location_ / "tallowmere", "old");
    helpers::write_file(location_ / ".tallowmere-bundle", "");
  }

  UpdateRecord record(const std::string& signature) {
    UpdateRecord update;
    update.current_version = "0.1.3";
    update.version = "0.2.0";
    update.download_url = kUrl;
    update.signature = signature;
    update.public_key = key_.public_b64();
    update.requests.http = http_;
    update.requests.user_agent = "tallowmere-updater/0.1.3";
    update.install_location = location_;
    return update;
  }

  // What stands beside the bundle: the bundle alone, after any update.
  std::vector<std::string> beside_the_bundle() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(apps_)) names.push_back(entry.path().filename().string());
    return names;
  }

  helpers::ScratchDir scratch_;
  fs::path apps_ = scratch_.path() / "apps";
  fs::path location_ = apps_ / "Tallowmere";
  MinisignKey key_ = MinisignKey::generate();
  std::shared_ptr<FakeHttpClient> http_ = std::make_shared<FakeHttpClient>();
};

struct FailureCase {
  const char* name;
  // Sets up the answer and gives the signature text of the update record.
  std::function<std::string(FakeHttpClient& http, bool prehashed, const MinisignKey& key)> arrange;
  UpdateErrorKind kind;
  const char* message;
};

std::string sign_b64(const std::vector<std::uint8_t>& bytes, bool prehashed, const MinisignKey& key) {
  return helpers::b64(helpers::sign(key, bytes, prehashed).text());
}

const FailureCase kFailures[] = {
    {"Unreachable", [](FakeHttpClient&, bool, const MinisignKey&) { return std::string("unused"); },
     UpdateErrorKind::HttpFailure,
     "error sending request for url (https://tallowmere.test/update.tar.gz): Connection refused"},
    {"RefusedStatus",
     [](FakeHttpClient& http, bool, const MinisignKey&) {
       http.answer(kUrl, testing::respond(404, {}, {"not here"}));
       return std::string("unused");
     },
     UpdateErrorKind::DownloadRefused, "`Download request failed with status: 404 Not Found`"},
    {"BodyBrokeOff",
     [](FakeHttpClient& http, bool prehashed, const MinisignKey& key) {
       auto package = new_bundle_package();
       auto response = serve(package);
       response.pieces.resize(response.pieces.size() / 2);
       response.fail_after_body = "error reading response body: Connection reset by peer";
       http.answer(kUrl, response);
       return sign_b64(package, prehashed, key);
     },
     UpdateErrorKind::HttpFailure, "error reading response body: Connection reset by peer"},
    {"SignatureNotBase64",
     [](FakeHttpClient& http, bool, const MinisignKey&) {
       http.answer(kUrl, serve(new_bundle_package()));
       return std::string("not base64!");
     },
     UpdateErrorKind::BadBase64, "Invalid symbol 32, offset 3."},
    {"SignatureOfAnotherPackage",
     [](FakeHttpClient& http, bool prehashed, const MinisignKey& key) {
       auto package = new_bundle_package();
       http.answer(kUrl, serve(package));
       package.back() ^= 1;
       return sign_b64(package, prehashed, key);
     },
     UpdateErrorKind::SignatureRejected, "The signature verification failed"},
    {"SignedWithAnotherKey",
     [](FakeHttpClient& http, bool prehashed, const MinisignKey&) {
       auto package = new_bundle_package();
       http.answer(kUrl, serve(package));
       return sign_b64(package, prehashed, MinisignKey::generate());
     },
     UpdateErrorKind::SignatureRejected, "The signature was created with a different key than the one provided"},
    {"SignedButNotGzip",
     [](FakeHttpClient& http, bool prehashed, const MinisignKey& key) {
       auto package = helpers::bytes("a plain file, not an archive");
       http.answer(kUrl, serve(package));
       return sign_b64(package, prehashed, key);
     },
     UpdateErrorKind::IoFailure, "the package is not a gzip-compressed tar archive"},
    {"SignedButCutShort",
     [](FakeHttpClient& http, bool prehashed, const MinisignKey& key) {
       auto package = new_bundle_package();
       package.resize(package.size() - 12);
       http.answer(kUrl, serve(package));
       return sign_b64(package, prehashed, key);
     },
     UpdateErrorKind::IoFailure, "damaged gzip data: unexpected end of data"},
    {"SignedButLeavesItsFolder",
     [](FakeHttpClient& http, bool prehashed, const MinisignKey& key) {
       auto package = helpers::make_tar_gz({helpers::dir("Tallowmere/"), helpers::file("Tallowmere/../escape", "x")});
       http.answer(kUrl, serve(package));
       return sign_b64(package, prehashed, key);
     },
     UpdateErrorKind::IoFailure, nullptr},
};

class FetchFailure : public FetchCleanup, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FetchFailure, LeavesNothingBesideTheBundleAndGivesTheSameError) {
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "prehashed signature" : "legacy signature");
    http_ = std::make_shared<FakeHttpClient>();
    const std::string signature = GetParam().arrange(*http_, prehashed, key_);
    auto result = fetch_and_install(record(signature), nullptr, nullptr, default_install_environment());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, GetParam().kind);
    if (GetParam().message != nullptr) {
      EXPECT_EQ(result.error().message, GetParam().message);
    } else {
      EXPECT_EQ(result.error().message.rfind("failed to unpack `Tallowmere/../escape`", 0), 0u)
          << result.error().message;
    }
    EXPECT_EQ(beside_the_bundle(), std::vector<std::string>{"Tallowmere"});
    EXPECT_EQ(helpers::read_file(location_ / "tallowmere"), "old");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FetchFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(FetchCleanup, TheDownloadGoesBesideTheBundleIntoAPrivateFolderAndGoesAwayAfterTheInstall) {
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "prehashed signature" : "legacy signature");
    helpers::write_file(location_ / "tallowmere", "old");
    const auto package = new_bundle_package();
    http_->answer(kUrl, serve(package));
    // While the pieces arrive: one download folder beside the bundle, for
    // this user alone, holding the package as written so far.
    std::vector<std::string> problems;
    std::uint64_t received = 0;
    auto on_chunk = [&](std::size_t length, std::optional<std::uint64_t>) {
      std::vector<fs::path> folders;
      for (const auto& entry : fs::directory_iterator(apps_)) {
        if (entry.path().filename().string().rfind(kDownloadPrefix, 0) == 0) folders.push_back(entry.path());
      }
      if (folders.size() != 1) return problems.push_back("download folders: " + std::to_string(folders.size()));
      struct stat folder {
      }, file{};
      if (::lstat(folders[0].c_str(), &folder) != 0 || (folder.st_mode & 07777) != 0700) {
        problems.push_back("the folder is not private");
      }
      if (::lstat((folders[0] / "package").c_str(), &file) != 0 || !S_ISREG(file.st_mode) ||
          (file.st_mode & 07777) != 0600) {
        problems.push_back("the package is not a private file");
      }
      if (static_cast<std::uint64_t>(file.st_size) != received) problems.push_back("not written as it arrived");
      received += length;
    };
    auto result =
        fetch_and_install(record(sign_b64(package, prehashed, key_)), on_chunk, nullptr, default_install_environment());
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(problems, std::vector<std::string>{});
    EXPECT_EQ(received, package.size());
    EXPECT_EQ(helpers::read_file(location_ / "tallowmere"), "new");
    EXPECT_EQ(beside_the_bundle(), std::vector<std::string>{"Tallowmere"});
  }
}

TEST_F(FetchCleanup, AnExceptionFromTheProgressReportLeavesNothingBehind) {
  const auto package = new_bundle_package();
  http_->answer(kUrl, serve(package));
  int pieces = 0;
  auto on_chunk = [&](std::size_t, std::optional<std::uint64_t>) {
    if (++pieces == 2) throw std::runtime_error("the progress report failed");
  };
  EXPECT_THROW(ignore(fetch_and_install(record(sign_b64(package, true, key_)), on_chunk, nullptr,
                                        default_install_environment())),
               std::runtime_error);
  EXPECT_EQ(beside_the_bundle(), std::vector<std::string>{"Tallowmere"});
  EXPECT_EQ(helpers::read_file(location_ / "tallowmere"), "old");
}

}  // namespace
}  // namespace tallowmere::updater
