// Update throughput: times the updater's own verify, install and download
// functions on a given package. Prints one JSON line per timed round:
//   {"op": "...", "bytes": N, "seconds": S}
// A failed round prints the updater's error text and ends with status 1, so a
// broken package or signature is never reported as a speed.
//
// Usage:
//   tm_update_bench verify   PACKAGE SIGNATURE_B64_FILE PUBKEY_B64_FILE ROUNDS LABEL
//   tm_update_bench install  PACKAGE WORK_DIR ROUNDS
//   tm_update_bench download URL ROUNDS
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "services/updater/download.h"
#include "services/updater/http_client.h"
#include "services/updater/install.h"
#include "services/updater/verify.h"

namespace tallowmere::bench {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

bool read_file(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string read_text(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (!read_file(path, bytes)) return {};
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void emit(const char* op, std::uint64_t bytes, double seconds) {
  std::printf("{\"op\": \"%s\", \"bytes\": %llu, \"seconds\": %.6f}\n", op,
              static_cast<unsigned long long>(bytes), seconds);
  std::fflush(stdout);
}

int failed(const char* what, const std::string& text) {
  std::fprintf(stderr, "tm_update_bench: %s failed: %s\n", what, text.c_str());
  return 1;
}

int parse_rounds(const char* text) {
  int rounds = std::atoi(text);
  return rounds > 0 ? rounds : 1;
}

int run_verify(const std::string& package_path, const std::string& sig_path, const std::string& key_path,
               int rounds, const std::string& label) {
  std::vector<std::uint8_t> package;
  if (!read_file(package_path, package)) return failed("reading the package", package_path);
  const std::string signature = read_text(sig_path);
  const std::string key = read_text(key_path);
  const std::string op = "verify-" + label;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    auto verified = updater::verify_package(package, signature, key);
    double took = seconds_since(start);
    if (!verified.ok()) return failed(op.c_str(), verified.error().message);
    emit(op.c_str(), package.size(), took);
  }
  return 0;
}

// Every round replaces the bundle installed by the round before, the way an
// update replaces the running copy.
int run_install(const std::string& package_path, const std::string& work_dir, int rounds) {
  std::vector<std::uint8_t> package;
  if (!read_file(package_path, package)) return failed("reading the package", package_path);
  const fs::path location = fs::path(work_dir) / "installed";
  std::error_code ec;
  fs::create_directories(location, ec);
  if (ec) return failed("creating the install location", ec.message());
  auto env = updater::default_install_environment();
  env.temp_parent = work_dir;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    auto installed = updater::install_package(package, location, env);
    double took = seconds_since(start);
    if (!installed.ok()) return failed("install", installed.error().message);
    emit("install", package.size(), took);
  }
  return 0;
}

int run_download(const std::string& url, int rounds) {
  auto http = updater::make_curl_client();
  updater::HttpRequest request;
  request.url = url;
  request.user_agent = "tallowmere-bench";
  request.timeout = std::chrono::minutes(5);
  for (int i = 0; i < rounds; ++i) {
    std::uint64_t seen = 0;
    auto start = Clock::now();
    auto body = updater::download_package(
        *http, request, [&](std::size_t piece, std::optional<std::uint64_t>) { seen += piece; }, [] {});
    double took = seconds_since(start);
    if (!body.ok()) return failed("download", body.error().message);
    if (body->size() != seen) return failed("download", "the pieces reported do not add up to the body");
    emit("download", body->size(), took);
  }
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: tm_update_bench verify PACKAGE SIG_B64_FILE PUBKEY_B64_FILE ROUNDS LABEL\n"
               "       tm_update_bench install PACKAGE WORK_DIR ROUNDS\n"
               "       tm_update_bench download URL ROUNDS\n");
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
  if (cmd == "download" && argc == 4) return run_download(argv[2], parse_rounds(argv[3]));
  return usage();
}
