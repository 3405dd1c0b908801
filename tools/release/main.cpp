// tallowmere-release: tools for publishing updates.
//   tallowmere-release verify PACKAGE SIGNATURE_FILE PUBLIC_KEY_FILE
// Checks a package the way the app checks a downloaded update; exits 0 when it
// is signed by the key, 1 (with the verifier's text) when not, 2 on bad usage.
#include <cstdio>
#include <string_view>

#include "tools/release/release_verify.h"

namespace {

int usage() {
  std::fputs("usage: tallowmere-release verify PACKAGE SIGNATURE_FILE PUBLIC_KEY_FILE\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  if (command != "verify" || argc != 5) return usage();

  auto verified = tallowmere::release::verify_release(argv[2], argv[3], argv[4]);
  if (!verified.ok()) {
    std::fprintf(stderr, "%s\n", verified.error().message.c_str());
    return 1;
  }
  std::printf("Signature ok: %s\n", argv[2]);
  return 0;
}
