// The bounds on what unpacking a package may write and read, with small
// limits: a package beyond one is refused before anything is written, and a
// package exactly at every bound unpacks.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/updater/install/install_extract.h"
#include "tests/support/archive_builder.h"
#include "tests/support/test_process.h"

namespace tallowmere::updater {
namespace {

namespace fs = std::filesystem;
using testing::dir;
using testing::file;
using testing::TarEntry;

// One gzip member holding `size` zero bytes.
std::vector<std::uint8_t> gzip_zeros(std::size_t size) {
  std::vector<std::uint8_t> zeros(size, 0), out(compressBound(static_cast<uLong>(size)) + 64);
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  z.next_in = zeros.data();
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::vector<TarEntry> files_of_sizes(const std::vector<std::size_t>& sizes) {
  std::vector<TarEntry> entries = {dir("top/")};
  for (std::size_t i = 0; i < sizes.size(); ++i)
    entries.push_back(file("top/f" + std::to_string(i), std::string(sizes[i], 'x')));
  return entries;
}

bool is_empty_dir(const fs::path& path) { return fs::is_directory(path) && fs::is_empty(path); }

struct LimitCase {
  const char* name;
  std::vector<std::size_t> file_sizes;  // after the top directory entry
  std::size_t trailing_zeros;           // decoded bytes in a gzip member after the archive
  const char* refusal;                  // start of the error text; empty: unpacks
  friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }
};

// Entries: at most 4 (the top directory counts). File data: at most 1000
// bytes. Other decoded bytes in one stretch: at most 256 KiB, well above one
// 64 KiB piece of the stream and the padding the archive writer adds.
constexpr ExtractLimits kSmall{1000, 4, 256 * 1024};

class ExtractLimitsTable : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ExtractLimitsTable, RefusedBeforeAnythingIsWrittenOrUnpackedWhole) {
  const LimitCase& c = GetParam();
  auto package = testing::make_tar_gz(files_of_sizes(c.file_sizes));
  if (c.trailing_zeros != 0) {
    auto tail = gzip_zeros(c.trailing_zeros);
    package.insert(package.end(), tail.begin(), tail.end());
  }
  testing::ScratchDir scratch;
  const fs::path target = scratch.path() / "target";
  fs::create_directory(target);

  auto result = extract_package(package, target, kSmall);

  if (std::string(c.refusal).empty()) {
    ASSERT_TRUE(result.ok()) << result.error().message;
    for (std::size_t i = 0; i < c.file_sizes.size(); ++i) {
      EXPECT_EQ(fs::file_size(target / ("f" + std::to_string(i))), c.file_sizes[i]);
    }
    return;
  }
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::IoFailure);
  EXPECT_EQ(result.error().message.rfind(c.refusal, 0), 0u) << result.error().message;
  EXPECT_TRUE(is_empty_dir(target)) << "entries before the one over the limit were written";
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, ExtractLimitsTable,
    ::testing::Values(
        LimitCase{"AtEveryBound", {400, 600, 0}, 200 * 1024, ""},
        LimitCase{"OneEntryTooMany", {1, 1, 1, 1}, 0, "package has more than 4 entries"},
        LimitCase{"SumOfFilesOneByteOver", {400, 601}, 0, "package too large: more than 1000 bytes of file data"},
        LimitCase{"OneFileOverTheBound",
                  {1001},
                  0,
                  "package too large: more than 1000 bytes of file data (`top/f0` alone declares 1001 bytes)"},
        LimitCase{"ZerosAfterTheEnd",
                  {10},
                  2 * 1024 * 1024,
                  "package too large: more than 256 KiB of data outside its files"}),
    [](const auto& info) { return std::string(info.param.name); });

// The stretch limit follows the reader through the archive: a package many
// times its size unpacks when no single stretch outside file data exceeds it.
TEST(ExtractLimits, StretchLimitIsPerStretchNotForTheWholePackage) {
  testing::ScratchDir scratch;
  const fs::path target = scratch.path() / "target";
  fs::create_directory(target);
  std::vector<TarEntry> entries = {dir("top/")};
  for (int i = 0; i < 40; ++i) {
    std::string data(50'000 + i, ' ');
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>('a' + (k * 7 + i * 13 + k / 97) % 26);
    entries.push_back(file("top/" + std::string(150, 'n') + std::to_string(i), data));  // PAX long names
  }
  auto result = extract_package(testing::make_tar_gz(entries), target, ExtractLimits{10 << 20, 100, 128 * 1024});
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(fs::file_size(target / (std::string(150, 'n') + "39")), 50'039u);
}

// The path checks run in the first pass too: a bad entry late in the archive
// leaves the target directory empty, not half filled.
TEST(ExtractLimits, PathOutsideTheTreeLateInTheArchiveWritesNothing) {
  testing::ScratchDir scratch;
  const fs::path target = scratch.path() / "target";
  fs::create_directory(target);
  auto package = testing::make_tar_gz({dir("top/"), file("top/a", "a"), file("top/b", "b"), file("top/../c", "c")});
  auto result = extract_package(package, target);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message.find("failed to unpack `top/../c`"), std::string::npos) << result.error().message;
  EXPECT_TRUE(is_empty_dir(target));
  EXPECT_FALSE(fs::exists(scratch.path() / "c"));
}

}  // namespace
}  // namespace tallowmere::updater
