#include "services/updater/download/download.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "services/updater/download/download_status.h"
#include "services/updater/updater.h"
#include "tests/support/fake_http.h"

namespace tallowmere::updater {
namespace {

using testing::CannedResponse;
using testing::FakeHttpClient;
using testing::request_for;
using testing::respond;

const char* kPackage = "https://dl.test/p.tar.gz";

// A fresh folder for the downloads of one test, removed at its end.
class DownloadFolder {
 public:
  DownloadFolder()
      : path_(std::filesystem::path(::testing::TempDir()) /
              ("download-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~DownloadFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  bool empty() const { return std::filesystem::is_empty(path_); }

 private:
  std::filesystem::path path_;
};

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RefusedCase {
  int status;
  const char* message;
};

class DownloadRefusedText : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(DownloadRefusedText, QuotesStatusAndReasonBetweenGraveAccents) {
  FakeHttpClient http;
  http.answer(kPackage, respond(GetParam().status, {}, {"error page"}));
  DownloadFolder folder;
  bool downloaded = false;
  auto result = download_package(http, request_for(kPackage), folder.path(), nullptr, [&] { downloaded = true; });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::DownloadRefused);
  EXPECT_EQ(result.error().message, GetParam().message);
  EXPECT_FALSE(downloaded);
  EXPECT_EQ(http.body_read(), std::vector<bool>{false});
  EXPECT_TRUE(folder.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DownloadRefusedText,
    ::testing::Values(RefusedCase{404, "`Download request failed with status: 404 Not Found`"},
                      RefusedCase{418, "`Download request failed with status: 418 I'm a teapot`"},
                      RefusedCase{500, "`Download request failed with status: 500 Internal Server Error`"},
                      RefusedCase{304, "`Download request failed with status: 304 Not Modified`"},
                      RefusedCase{599, "`Download request failed with status: 599 <unknown status code>`"},
                      RefusedCase{199, "`Download request failed with status: 199 <unknown status code>`"}));

struct LengthCase {
  const char* value;
  std::optional<std::uint64_t> total;
};

class ContentLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ContentLength, IsADecimalThatFitsIn64Bits) {
  EXPECT_EQ(parse_content_length(GetParam().value), GetParam().total);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContentLength,
    ::testing::Values(LengthCase{"0", 0}, LengthCase{"5", 5}, LengthCase{"+5", 5}, LengthCase{"007", 7},
                      LengthCase{"18446744073709551615", UINT64_MAX}, LengthCase{"18446744073709551616", std::nullopt},
                      LengthCase{"99999999999999999999", std::nullopt}, LengthCase{"", std::nullopt},
                      LengthCase{"+", std::nullopt}, LengthCase{"-1", std::nullopt}, LengthCase{"++5", std::nullopt},
                      LengthCase{" 5", std::nullopt}, LengthCase{"5 ", std::nullopt}, LengthCase{"0x10", std::nullopt},
                      LengthCase{"1e3", std::nullopt}, LengthCase{"\xEF\xBC\x95", std::nullopt},
                      LengthCase{"5\x7f", std::nullopt}));

struct Chunk {
  std::size_t length;
  std::optional<std::uint64_t> total;
  bool operator==(const Chunk&) const = default;
};

struct Recorder {
  std::vector<std::string> events;
  std::vector<Chunk> chunks;
  OnChunk on_chunk() {
    return [this](std::size_t length, std::optional<std::uint64_t> total) {
      chunks.push_back({length, total});
      events.push_back("chunk");
    };
  }
  OnDownloaded on_downloaded() {
    return [this] { events.push_back("downloaded"); };
  }
};

TEST(Download, ReportsEveryPieceWithTheTotalThenDownloadedOnce) {
  FakeHttpClient http;
  http.answer(kPackage, respond(200, {{"content-length", "5"}}, {"ab", "cde"}));
  DownloadFolder folder;
  Recorder recorder;
  auto result =
      download_package(http, request_for(kPackage), folder.path(), recorder.on_chunk(), recorder.on_downloaded());
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(read_whole(result->path()), "abcde");
  EXPECT_EQ(recorder.chunks, (std::vector<Chunk>{{2, 5}, {3, 5}}));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"chunk", "chunk", "downloaded"}));
}

TEST(Download, TotalIsUnknownWithoutAUsableContentLength) {
  for (HttpHeaders headers : {HttpHeaders{}, HttpHeaders{{"Content-Length", "five"}}}) {
    FakeHttpClient http;
    http.answer(kPackage, respond(200, headers, {"abc", "d"}));
    DownloadFolder folder;
    Recorder recorder;
    auto result =
        download_package(http, request_for(kPackage), folder.path(), recorder.on_chunk(), recorder.on_downloaded());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(recorder.chunks, (std::vector<Chunk>{{3, std::nullopt}, {1, std::nullopt}}));
  }
}

TEST(Download, ABodyThatBreaksOffIsAnHttpFailureAndNotDownloaded) {
  FakeHttpClient http;
  auto response = respond(200, {{"Content-Length", "100"}}, {"abc"});
  response.fail_after_body = "error reading response body: Connection reset by peer";
  http.answer(kPackage, response);
  DownloadFolder folder;
  Recorder recorder;
  auto result =
      download_package(http, request_for(kPackage), folder.path(), recorder.on_chunk(), recorder.on_downloaded());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::HttpFailure);
  EXPECT_EQ(result.error().message, "error reading response body: Connection reset by peer");
  EXPECT_EQ(recorder.events, std::vector<std::string>{"chunk"});
  EXPECT_TRUE(folder.empty()) << "the part already written stays behind";
}

// A limit on the size of files this process writes stands in for a full
// disk: writing beyond it fails with EFBIG (the signal it would raise is
// ignored meanwhile). Both are put back at the end of the scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_limit_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_limit_{};
  sighandler_t old_handler_ = SIG_DFL;
};

TEST(Download, APieceThatCannotBeWrittenEndsTheExchangeWithTheSystemsText) {
  FakeHttpClient http;
  http.answer(kPackage, respond(200, {}, {"abc", "def", "ghi"}));
  DownloadFolder folder;
  Recorder recorder;
  std::optional<UpdateResult<PackageFile>> result;
  {
    FileSizeLimit limit(2);  // "abc" is written in part, then the disk is full
    result.emplace(
        download_package(http, request_for(kPackage), folder.path(), recorder.on_chunk(), recorder.on_downloaded()));
  }
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error().kind, UpdateErrorKind::IoFailure);
  EXPECT_EQ(result->error().message, "File too large");
  EXPECT_EQ(result->error().os_error, EFBIG);
  EXPECT_EQ(recorder.events, std::vector<std::string>{"chunk"}) << "the exchange went on after the failed write";
  EXPECT_TRUE(folder.empty());
}

UpdateRecord record_for(std::shared_ptr<HttpClient> http, std::filesystem::path location) {
  UpdateRecord update;
  update.current_version = "0.1.3";
  update.version = "0.2.0";
  update.download_url = kPackage;
  update.signature = "not base64!";
  update.public_key = "UFVCS0VZ";
  update.requests.extra_headers = {{"X-Channel", "beta"}};
  update.requests.http = std::move(http);
  update.requests.user_agent = "tallowmere-updater/0.1.3";
  update.install_location = std::move(location);
  return update;
}

TEST(Download, RequestHasNoTimeoutAndAsksForOctetStream) {
  auto built = download_request(record_for(nullptr, "/nowhere"));
  ASSERT_TRUE(built.ok());
  const HttpRequest& request = *built;
  EXPECT_EQ(request.url, kPackage);
  EXPECT_FALSE(request.timeout.has_value());
  // No overall limit, but a download that stalls (under 1 KiB in 60 s) ends.
  EXPECT_EQ(request.low_speed_bytes, 1024);
  EXPECT_EQ(request.low_speed_time, std::chrono::seconds(60));
  EXPECT_EQ(request.headers, (HttpHeaders{{"X-Channel", "beta"}, {"Accept", "application/octet-stream"}}));
  EXPECT_EQ(request.user_agent, "tallowmere-updater/0.1.3");
}

class FetchAndInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    location_ = std::filesystem::path(::testing::TempDir()) /
                ("feed-installed-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(location_);
    std::ofstream(location_ / "tallowmere") << "old";
  }
  void TearDown() override { std::filesystem::remove_all(location_); }

  std::string installed() {
    std::ifstream in(location_ / "tallowmere");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path location_;
};

TEST_F(FetchAndInstall, ABadSignatureStopsBeforeTheBundleIsTouched) {
  auto http = std::make_shared<FakeHttpClient>();
  http->answer(kPackage, respond(200, {}, {"package bytes"}));
  Recorder recorder;
  auto result = fetch_and_install(record_for(http, location_), recorder.on_chunk(), recorder.on_downloaded(),
                                  default_install_environment());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::BadBase64);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"chunk", "downloaded"}));
  EXPECT_EQ(installed(), "old");
}

TEST_F(FetchAndInstall, ARefusedDownloadNeverReachesVerification) {
  auto http = std::make_shared<FakeHttpClient>();
  http->answer(kPackage, respond(404));
  Recorder recorder;
  auto result = fetch_and_install(record_for(http, location_), recorder.on_chunk(), recorder.on_downloaded(),
                                  default_install_environment());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::DownloadRefused);
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_EQ(installed(), "old");
}

}  // namespace
}  // namespace tallowmere::updater
