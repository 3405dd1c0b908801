// A package read from a file is verified and unpacked exactly like the same
// bytes in memory: same acceptance, same error texts, same files written,
// whichever way the bytes fall across the pieces the file is read in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lib/minisign_file.h"
#include "services/updater/download/verify.h"
#include "services/updater/install/install_extract.h"
#include "tests/support/archive_builder.h"
#include "tests/support/minisign_builder.h"
#include "tests/support/test_process.h"

namespace tallowmere::updater {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The size of the pieces a package file is read in for unpacking.
constexpr std::size_t kInputPiece = 128 * 1024;

Bytes random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

// An open, read-only descriptor of a file holding the bytes; closed at the end.
class FileOf {
 public:
  FileOf(const fs::path& path, const Bytes& bytes) {
    testing::write_file(path, std::string(bytes.begin(), bytes.end()));
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd_, 0) << path;
  }
  ~FileOf() { ::close(fd_); }
  FileOf(const FileOf&) = delete;
  FileOf& operator=(const FileOf&) = delete;
  PackageSource source() const { return PackageSource::file(fd_); }

 private:
  int fd_ = -1;
};

// One gzip member of `data`; `name_length` bytes of file name in its header
// make the member as long as a test needs it.
Bytes gzip_member(const Bytes& data, std::size_t name_length = 0) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string name(name_length, 'n');
  gz_header header{};
  header.name = reinterpret_cast<Bytef*>(name.data());
  if (name_length != 0) {
    EXPECT_EQ(deflateSetHeader(&z, &header), Z_OK);
  }
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + name_length + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes gunzip(const Bytes& gz) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  Bytes out(8 << 20);
  z.next_in = const_cast<Bytef*>(gz.data());
  z.avail_in = static_cast<uInt>(gz.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// A package of a few files with incompressible content, several input pieces long.
Bytes large_package() {
  std::vector<testing::TarEntry> entries = {testing::dir("top/"), testing::file("top/small", "small")};
  for (unsigned i = 0; i < 3; ++i) {
    const Bytes content = random_bytes(150'000 + i, i);
    entries.push_back(testing::file("top/part" + std::to_string(i), std::string(content.begin(), content.end())));
  }
  return testing::make_tar_gz(entries);
}

// The same archive as two gzip members, the first ending exactly where the
// first input piece ends: the next member starts with a fresh read.
Bytes two_members_split_at_a_piece_boundary() {
  const Bytes tar = gunzip(large_package());
  const Bytes head(tar.begin(), tar.begin() + 100'000), tail(tar.begin() + 100'000, tar.end());
  const std::size_t plain_length = gzip_member(head).size();
  EXPECT_LT(plain_length + 1, kInputPiece);
  Bytes first = gzip_member(head, kInputPiece - plain_length - 1);  // the name and its NUL fill the piece
  EXPECT_EQ(first.size(), kInputPiece);
  Bytes second = gzip_member(tail);
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    out[fs::relative(item.path(), root).string()] =
        item.is_regular_file() ? testing::read_file(item.path()) : std::string("(folder)");
  }
  return out;
}

struct PackageCase {
  const char* name;
  std::function<Bytes()> make;
  bool unpacks;
};

Bytes cut(const Bytes& bytes, std::size_t length) { return Bytes(bytes.begin(), bytes.begin() + length); }

class FromFileAsFromMemory : public ::testing::TestWithParam<PackageCase> {};

TEST_P(FromFileAsFromMemory, Unpacks) {
  const Bytes package = GetParam().make();
  testing::ScratchDir scratch;
  const fs::path from_memory = scratch.path() / "memory", from_file = scratch.path() / "file";
  fs::create_directories(from_memory);
  fs::create_directories(from_file);
  FileOf file(scratch.path() / "package", package);

  auto expected = extract_package(package, from_memory);
  auto result = extract_package(file.source(), from_file);
  ASSERT_EQ(result.ok(), GetParam().unpacks) << (result.ok() ? "unpacked" : result.error().message);
  ASSERT_EQ(expected.ok(), GetParam().unpacks);
  if (result.ok()) {
    EXPECT_EQ(snapshot(from_file), snapshot(from_memory));
    EXPECT_EQ(snapshot(from_file).size(), 4u);
  } else {
    EXPECT_EQ(result.error().kind, UpdateErrorKind::IoFailure);
    EXPECT_EQ(result.error().message, expected.error().message);
    EXPECT_TRUE(fs::is_empty(from_file));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FromFileAsFromMemory,
    ::testing::Values(
        PackageCase{"SeveralPieces", large_package, true},
        PackageCase{"TwoMembersSplitAtAPieceBoundary", two_members_split_at_a_piece_boundary, true},
        PackageCase{"CutAtAPieceBoundary", [] { return cut(large_package(), kInputPiece); }, false},
        PackageCase{"CutOneByteAfterAPieceBoundary", [] { return cut(large_package(), kInputPiece + 1); }, false},
        PackageCase{"CutInsideTheTrailer", [] { return cut(large_package(), large_package().size() - 3); }, false},
        PackageCase{"SecondMemberCutAtItsStart",
                    [] { return cut(two_members_split_at_a_piece_boundary(), kInputPiece + 5); }, false},
        PackageCase{"BytesAfterTheLastMember",
                    [] {
                      Bytes package = large_package();
                      for (char c : std::string("not a gzip member")) package.push_back(static_cast<std::uint8_t>(c));
                      return package;
                    },
                    false},
        PackageCase{"NotGzip", [] { return testing::bytes("plain text"); }, false},
        PackageCase{"Empty", [] { return Bytes{}; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PackageInFile, VerifiesLikeTheSameBytesInMemoryAcrossReadPieces) {
  const auto key = testing::MinisignKey::generate();
  testing::ScratchDir scratch;
  const std::size_t piece = minisign::kFilePieceBytes;
  for (std::size_t size : {std::size_t{0}, std::size_t{30}, piece - 1, piece, piece + 1, 2 * piece + piece / 2}) {
    const Bytes package = random_bytes(size, static_cast<unsigned>(size));
    Bytes tampered = package;
    if (!tampered.empty()) tampered.back() ^= 0x80;
    if (tampered.empty()) tampered.push_back(0);
    for (bool prehashed : {true, false}) {
      SCOPED_TRACE(std::to_string(size) + (prehashed ? " bytes, prehashed" : " bytes, legacy"));
      const std::string signature = testing::b64(testing::sign(key, package, prehashed).text());
      FileOf genuine(scratch.path() / "genuine", package);
      auto accepted = verify_package(genuine.source(), signature, key.public_b64());
      EXPECT_TRUE(accepted.ok()) << accepted.error().message;

      FileOf altered(scratch.path() / "altered", tampered);
      auto rejected = verify_package(altered.source(), signature, key.public_b64());
      auto in_memory = verify_package(tampered, signature, key.public_b64());
      ASSERT_FALSE(rejected.ok());
      ASSERT_FALSE(in_memory.ok());
      EXPECT_EQ(rejected.error().kind, UpdateErrorKind::SignatureRejected);
      EXPECT_EQ(rejected.error().message, in_memory.error().message);
    }
  }
}

TEST(PackageInFile, AFileThatCannotBeReadIsAnIoFailureNotARejection) {
  const auto key = testing::MinisignKey::generate();
  testing::ScratchDir scratch;
  const int folder = ::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (bool prehashed : {true, false}) {
    const std::string signature = testing::b64(testing::sign(key, testing::bytes("x"), prehashed).text());
    auto result = verify_package(PackageSource::file(folder), signature, key.public_b64());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, UpdateErrorKind::IoFailure) << result.error().message;
    EXPECT_NE(result.error().os_error, 0);
  }
  const fs::path target = scratch.path() / "target";
  fs::create_directories(target);
  auto unpacked = extract_package(PackageSource::file(folder), target);
  ASSERT_FALSE(unpacked.ok());
  EXPECT_EQ(unpacked.error().kind, UpdateErrorKind::IoFailure);
  EXPECT_EQ(unpacked.error().message, "Is a directory");
  ::close(folder);
}

}  // namespace
}  // namespace tallowmere::updater
