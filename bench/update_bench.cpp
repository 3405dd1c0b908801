// Update throughput: times the updater's own verify, install and download
// functions on a given package, and measures the resident memory the whole
// update (download, verify, install) adds to the process that runs it.
// Prints one JSON line per timed round:
//   {"op": "...", "bytes": N, "seconds": S}
// and for "flow" also "rss_before_kib", "peak_kib" and "growth_kib".
// A failed round prints the updater's error text and ends with status 1, so a
// broken package or signature is never reported as a speed.
//
// Usage:
//   tm_update_bench verify   PACKAGE SIGNATURE_B64_FILE PUBKEY_B64_FILE ROUNDS LABEL
//   tm_update_bench install  PACKAGE WORK_DIR ROUNDS
//   tm_update_bench download URL WORK_DIR ROUNDS
//   tm_update_bench flow     URL SIGNATURE_B64_FILE PUBKEY_B64_FILE WORK_DIR
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "services/updater/common/http_client.h"
#include "services/updater/download/download.h"
#include "services/updater/download/verify.h"
#include "services/updater/install/install.h"
#include "services/updater/updater.h"

namespace tallowmere::bench {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void emit(const std::string& op, std::uint64_t bytes, double seconds, const std::string& extra = "") {
  std::printf("{\"op\": \"%s\", \"bytes\": %llu, \"seconds\": %.6f%s}\n", op.c_str(),
              static_cast<unsigned long long>(bytes), seconds, extra.c_str());
  std::fflush(stdout);
}

int failed(const std::string& what, const std::string& text) {
  std::fprintf(stderr, "tm_update_bench: %s failed: %s\n", what.c_str(), text.c_str());
  return 1;
}

int parse_rounds(const char* text) {
  int rounds = std::atoi(text);
  return rounds > 0 ? rounds : 1;
}

// A package file opened for reading, closed at the end.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  updater::PackageSource source() const { return updater::PackageSource::file(fd_); }

 private:
  int fd_;
};

std::uint64_t file_size(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// The package is read from its file, as the updater reads a downloaded one.
int run_verify(const std::string& package_path, const std::string& sig_path, const std::string& key_path, int rounds,
               const std::string& label) {
  OpenFile package(package_path);
  if (!package.ok()) return failed("opening the package", package_path);
  const std::string signature = read_text(sig_path);
  const std::string key = read_text(key_path);
  const std::string op = "verify-" + label;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    auto verified = updater::verify_package(package.source(), signature, key);
    double took = seconds_since(start);
    if (!verified.ok()) return failed(op, verified.error().message);
    emit(op, file_size(package_path), took);
  }
  return 0;
}

// Every round replaces the bundle installed by the round before, the way an
// update replaces the running copy.
int run_install(const std::string& package_path, const std::string& work_dir, int rounds) {
  OpenFile package(package_path);
  if (!package.ok()) return failed("opening the package", package_path);
  const fs::path location = fs::path(work_dir) / "installed";
  std::error_code ec;
  fs::create_directories(location, ec);
  if (ec) return failed("creating the install location", ec.message());
  auto env = updater::default_install_environment();
  env.temp_parent = work_dir;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    auto installed = updater::install_package(package.source(), location, env);
    double took = seconds_since(start);
    if (!installed.ok()) return failed("install", installed.error().message);
    emit("install", file_size(package_path), took);
  }
  return 0;
}

int run_download(const std::string& url, const std::string& work_dir, int rounds) {
  auto http = updater::make_curl_client();
  updater::HttpRequest request;
  request.url = url;
  request.user_agent = "tallowmere-bench";
  request.timeout = std::chrono::minutes(5);
  for (int i = 0; i < rounds; ++i) {
    std::uint64_t seen = 0;
    auto start = Clock::now();
    auto file = updater::download_package(
        *http, request, work_dir, [&](std::size_t piece, std::optional<std::uint64_t>) { seen += piece; }, [] {});
    double took = seconds_since(start);
    if (!file.ok()) return failed("download", file.error().message);
    if (file->size() != seen || file_size(file->path()) != seen) {
      return failed("download", "the pieces reported do not add up to the file");
    }
    emit("download", file->size(), took);
  }
  return 0;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when missing.
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) != 0) continue;
    std::istringstream value(line.substr(field.size() + 1));
    long kib = -1;
    value >> kib;
    return kib;
  }
  return -1;
}

// The updater's whole path in this fresh process: download from URL into a
// file beside the bundle, verify, install in place of WORK_DIR/installed.
// The peak resident set is reset first (clear_refs 5), so that the peak
// read after the flow is the flow's own.
int run_flow(const std::string& url, const std::string& sig_path, const std::string& key_path,
             const std::string& work_dir) {
  const fs::path location = fs::path(work_dir) / "installed";
  std::error_code ec;
  fs::create_directories(location, ec);
  if (ec) return failed("creating the install location", ec.message());

  updater::UpdateRecord update;
  update.current_version = "0.0.1";
  update.version = "9.0.0";
  update.download_url = url;
  update.signature = read_text(sig_path);
  update.public_key = read_text(key_path);
  // Made before the baseline: the app has its client (and TLS set up) from
  // the feed request before any download starts.
  update.requests.http = updater::make_curl_client();
  update.requests.user_agent = "tallowmere-bench";
  update.install_location = location;
  auto env = updater::default_install_environment();

  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }
  const long before = status_kib("VmRSS");
  std::uint64_t received = 0;
  auto start = Clock::now();
  auto done = updater::fetch_and_install(
      update, [&](std::size_t piece, std::optional<std::uint64_t>) { received += piece; }, [] {}, env);
  double took = seconds_since(start);
  const long peak = status_kib("VmHWM");
  if (!done.ok()) return failed("flow", done.error().message);
  if (before < 0 || peak < 0) return failed("flow", "no VmRSS/VmHWM in /proc/self/status");
  emit("flow", received, took,
       ", \"rss_before_kib\": " + std::to_string(before) + ", \"peak_kib\": " + std::to_string(peak) +
           ", \"growth_kib\": " + std::to_string(peak - before));
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: tm_update_bench verify PACKAGE SIG_B64_FILE PUBKEY_B64_FILE ROUNDS LABEL\n"
               "       tm_update_bench install PACKAGE WORK_DIR ROUNDS\n"
               "       tm_update_bench download URL WORK_DIR ROUNDS\n"
               "       tm_update_bench flow URL SIG_B64_FILE PUBKEY_B64_FILE WORK_DIR\n");
  return 2;
}

}  // namespace
}  // namespace tallowmere::bench

int main(int argc, char** argv) {
  using namespace tallowmere::bench;
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  if (cmd == "verify" && argc == 7) return run_verify(argv[2], argv[3], argv[4], parse_rounds(argv[5]), argv[6]);
  if (cmd == "install" && argc == 5) return run_install(argv[2], argv[3], parse_rounds(argv[4]));
  if (cmd == "download" && argc == 5) return run_download(argv[2], argv[3], parse_rounds(argv[4]));
  if (cmd == "flow" && argc == 6) return run_flow(argv[2], argv[3], argv[4], argv[5]);
  return usage();
}
