#include "tools/release/release_verify.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "lib/base64.h"
#include "services/updater/download/verify.h"

namespace tallowmere::release {
namespace {

Result<std::vector<std::uint8_t>> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("Cannot read " + path.string());
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return fail("Cannot read " + path.string());
  return bytes;
}

}  // namespace

Status verify_release(const std::filesystem::path& package, const std::filesystem::path& signature_file,
                      const std::filesystem::path& public_key_file) {
  auto package_bytes = read_bytes(package);
  if (!package_bytes.ok()) return fail(package_bytes.error());
  auto signature = read_bytes(signature_file);
  if (!signature.ok()) return fail(signature.error());
  auto public_key = read_bytes(public_key_file);
  if (!public_key.ok()) return fail(public_key.error());

  // The feed carries the signature file Base64-encoded, and the app holds the
  // public-key file the same way: encode both exactly as they are on disk.
  auto verified = updater::verify_package(*package_bytes, base64::encode(signature->data(), signature->size()),
                                          base64::encode(public_key->data(), public_key->size()));
  if (!verified.ok()) return fail(verified.error().message);
  return {};
}

}  // namespace tallowmere::release
