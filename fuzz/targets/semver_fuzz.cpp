// Semantic-version parser. Input: up to three candidate versions separated by
// line feeds. Each accepted text must be canonical (the parser is strict, so
// to_string gives the input back) and re-parse to an equal version; the order must
// be reflexive, antisymmetric, transitive and agree with textual identity.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "lib/semver.h"

using tallowmere::semver::compare;
using tallowmere::semver::Version;

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes url_encoded; an escape that is not "%" and two upper-case hex digits is
// a finding.
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    TM_FUZZ_CHECK(i + 2 < text.size());
    int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
    TM_FUZZ_CHECK(high >= 0 && low >= 0);
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> texts;
  while (texts.size() < 2) {
    auto nl = input.find('\n');
    if (nl == std::string_view::npos) break;
    texts.push_back(input.substr(0, nl));
    input.remove_prefix(nl + 1);
  }
  texts.push_back(input);

  std::vector<Version> versions;
  std::vector<std::string_view> accepted;
  for (auto text : texts) {
    auto parsed = Version::parse(text);
    if (!parsed.ok()) {
      TM_FUZZ_CHECK(!parsed.error().text().empty());
      continue;
    }
    const Version& v = *parsed;
    std::string canonical = v.to_string();
    TM_FUZZ_CHECK(canonical == text);
    auto again = Version::parse(canonical);
    TM_FUZZ_CHECK(again.ok());
    TM_FUZZ_CHECK(*again == v);
    TM_FUZZ_CHECK(compare(v, v) == 0);
    TM_FUZZ_CHECK(!(v < v));
    TM_FUZZ_CHECK(percent_decoded(tallowmere::semver::url_encoded(v)) == canonical);
    versions.push_back(v);
    accepted.push_back(text);
  }

  for (std::size_t i = 0; i < versions.size(); ++i) {
    for (std::size_t j = 0; j < versions.size(); ++j) {
      int ij = compare(versions[i], versions[j]);
      TM_FUZZ_CHECK(sign(ij) == -sign(compare(versions[j], versions[i])));
      TM_FUZZ_CHECK((ij == 0) == (accepted[i] == accepted[j]));
      TM_FUZZ_CHECK((versions[i] < versions[j]) == (ij < 0));
      for (std::size_t k = 0; k < versions.size(); ++k) {
        int jk = compare(versions[j], versions[k]);
        if (ij <= 0 && jk <= 0) TM_FUZZ_CHECK(compare(versions[i], versions[k]) <= 0);
      }
    }
  }
  return 0;
}
