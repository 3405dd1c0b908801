// Cross-checks against the minisign command-line tool: signatures it makes are
// accepted, and signatures made by the test builder are ones it accepts.
#include <gtest/gtest.h>

#include "lib/base64.h"
#include "services/updater/download/verify.h"
#include "tests/support/minisign_builder.h"
#include "tests/support/test_process.h"

namespace tallowmere::updater {
namespace {

using testing::b64;
using testing::read_file;
using testing::run_program;
using testing::write_file;

class MinisignCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::program_available("minisign")) GTEST_SKIP() << "the minisign tool is not installed";
    std::string out;
    ASSERT_EQ(run_program({"minisign", "-G", "-W", "-p", pub_.string(), "-s", sec_.string()}, &out), 0) << out;
    // A package with every byte value, larger than one read buffer of the tool.
    for (int i = 0; i < 70000; ++i) package_.push_back(static_cast<char>(i * 7 % 256));
    write_file(file_, package_);
  }

  std::string sign_with_tool(const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {
        "minisign",     "-S", "-s",          sec_.string(), "-m",
        file_.string(), "-x", sig_.string(), "-t",          "timestamp:1\tfile:update.tar.gz"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::string out;
    EXPECT_EQ(run_program(argv, &out), 0) << out;
    return read_file(sig_);
  }

  testing::ScratchDir dir_;
  std::filesystem::path pub_ = dir_.path() / "update.pub";
  std::filesystem::path sec_ = dir_.path() / "update.key";
  std::filesystem::path file_ = dir_.path() / "update.tar.gz";
  std::filesystem::path sig_ = dir_.path() / "update.tar.gz.minisig";
  std::string package_;
};

TEST_F(MinisignCli, AcceptsPrehashedAndLegacySignaturesOfTheTool) {
  const auto package = testing::bytes(package_);
  const std::string key = b64(read_file(pub_));
  for (const auto& extra : {std::vector<std::string>{}, std::vector<std::string>{"-l"}}) {
    const std::string signature = sign_with_tool(extra);
    const bool legacy = !extra.empty();
    // The tool made the kind of signature asked for: "ED" pre-hashed, "Ed" legacy.
    const std::size_t line_start = signature.find('\n') + 1;
    auto raw = base64::decode(signature.substr(line_start, signature.find('\n', line_start) - line_start));
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(std::string(raw->begin(), raw->begin() + 2), legacy ? "Ed" : "ED");
    auto accepted = verify_package(package, b64(signature), key);
    EXPECT_TRUE(accepted.ok()) << (legacy ? "legacy: " : "prehashed: ") << accepted.error().message;

    auto tampered = package;
    tampered.back() ^= 0x80;
    auto rejected = verify_package(tampered, b64(signature), key);
    ASSERT_FALSE(rejected.ok());
    EXPECT_EQ(rejected.error().message, "The signature verification failed");
  }
}

TEST_F(MinisignCli, ToolAcceptsSignaturesOfTheTestBuilder) {
  auto key = testing::MinisignKey::generate();
  write_file(pub_, key.public_text());
  for (bool prehashed : {false, true}) {
    write_file(sig_, testing::sign(key, testing::bytes(package_), prehashed).text());
    std::vector<std::string> argv = {"minisign", "-V", "-p", pub_.string(), "-m", file_.string(), "-x", sig_.string()};
    std::string out;
    EXPECT_EQ(run_program(argv, &out), 0) << (prehashed ? "prehashed: " : "legacy: ") << out;
  }
}

}  // namespace
}  // namespace tallowmere::updater
