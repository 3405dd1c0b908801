// Semantic versions (Semantic Versioning 2.0.0): strict parsing, canonical text,
// a total order, and the percent-encoded form used inside request addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace tallowmere::semver {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers
  std::vector<std::string> build;  // build metadata identifiers

  // Strict SemVer 2.0.0: no surrounding blanks, no leading "v", no leading zeros in
  // numeric fields or numeric pre-release identifiers, major/minor/patch must fit
  // in 64 bits. The error text names what is wrong and where.
  static Result<Version> parse(std::string_view text);
  // Canonical text, e.g. "0.1.3-rc.1+7".
  std::string to_string() const;
};

// Total order: major, minor, patch numerically; a version with a pre-release is
// lower than the same version without one; pre-release identifiers compared one by
// one (numeric by value, numeric below alphanumeric, alphanumeric in ASCII order,
// a shorter list that is a prefix of the longer is lower); when all that is equal,
// build metadata decides the same way, no build metadata being lower than some.
// Returns <0, 0 or >0; 0 only for identical versions.
int compare(const Version& a, const Version& b);
bool operator<(const Version& a, const Version& b);
bool operator==(const Version& a, const Version& b);

// to_string() with control characters, '+' and every non-ASCII byte
// percent-encoded: 1.0.0+7 gives 1.0.0%2B7.
std::string url_encoded(const Version& v);

}  // namespace tallowmere::semver
