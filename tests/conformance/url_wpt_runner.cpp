// Runs the web-platform-tests URL data through tallowmere::url::Url.
//
//   url_wpt_runner DIR
//
// DIR holds urltestdata.json, toascii.json and IdnaTestV2.json. Prints one
// summary line per file ("wpt-url: N passed, M failed", "wpt-toascii: ...",
// "wpt-idna: ...") followed by the failing inputs. Exits 0 when nothing failed,
// 1 when something did, 77 when the data folder is missing (a skipped test).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lib/url.h"
#include "tests/conformance/url_wpt_known_misses.h"

namespace {

using nlohmann::json;
using tallowmere::url::Url;

struct Tally {
  int passed = 0;
  int failed = 0;
  int known_misses = 0;
  std::vector<std::string> failures;

  void record(bool ok, const std::string& what) {
    if (ok) {
      ++passed;
    } else {
      ++failed;
      failures.push_back(what);
    }
  }
};

// A printable form of an input: JSON-quoted, so control characters show.
std::string quoted(const std::string& text) { return json(text).dump(-1, ' ', true, json::error_handler_t::replace); }

bool is_surrogate_escape(const std::string& text, std::size_t at, unsigned low, unsigned high) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
  const unsigned value = std::stoul(text.substr(at + 2, 4), nullptr, 16);
  return value >= low && value <= high;
}

// The data holds a few lone surrogates (\uD900), which a browser turns into
// U+FFFD before parsing (a URL string is a USVString). Do the same in the JSON
// text, since the JSON reader rejects them.
std::string replace_lone_surrogates(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    if (is_surrogate_escape(text, i, 0xD800, 0xDBFF) && is_surrogate_escape(text, i + 6, 0xDC00, 0xDFFF)) {
      out.append(text, i, 12);
      i += 11;
    } else if (is_surrogate_escape(text, i, 0xD800, 0xDFFF)) {
      out += "\\ufffd";
      i += 5;
    } else {
      out.append(text, i, 2);  // any other escape, including an escaped backslash
      ++i;
    }
  }
  return out;
}

std::optional<json> load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    return json::parse(replace_lone_surrogates(text));
  } catch (const json::exception& e) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), e.what());
    return std::nullopt;
  }
}

// The getters of the URL API in browsers, which the test data states.
std::string api_host(const Url& url) {
  if (url.host_kind() == tallowmere::url::HostKind::None) return "";
  return url.port() ? url.host() + ":" + std::to_string(*url.port()) : url.host();
}
std::string api_port(const Url& url) { return url.port() ? std::to_string(*url.port()) : ""; }
std::string api_search(const Url& url) {
  auto query = url.query();
  return query && !query->empty() ? "?" + *query : "";
}
std::string api_hash(const Url& url) {
  auto fragment = url.fragment();
  return fragment && !fragment->empty() ? "#" + *fragment : "";
}

// Compares each getter the case states; returns the mismatches.
std::string compare(const Url& url, const json& expected) {
  const std::vector<std::pair<const char*, std::string>> actual = {
      {"href", url.href()},         {"protocol", url.scheme() + ":"}, {"username", url.username()},
      {"password", url.password()}, {"host", api_host(url)},          {"hostname", url.host()},
      {"port", api_port(url)},      {"pathname", url.path()},         {"search", api_search(url)},
      {"hash", api_hash(url)},      {"origin", url.origin()},
  };
  std::string mismatches;
  for (const auto& [key, value] : actual) {
    if (!expected.contains(key)) continue;
    const std::string want = expected[key].get<std::string>();
    if (want != value) mismatches += std::string(" ") + key + ": got " + quoted(value) + ", want " + quoted(want) + ";";
  }
  return mismatches;
}

Tally run_urltestdata(const json& cases) {
  Tally tally;
  // Bases for the failure cases that do parse relative to some base: one of
  // each special scheme the inputs use, and one with an opaque path.
  const std::vector<Url> hierarchical_bases = {*Url::parse("http://example.test/dir/file"),
                                               *Url::parse("https://example.test/dir/file")};
  const Url opaque_base = *Url::parse("about:blank");
  for (const json& item : cases) {
    if (!item.is_object()) continue;  // comments
    const std::string input = item["input"].get<std::string>();
    const std::string label = quoted(input) + (item["base"].is_null() ? "" : " against " + quoted(item["base"]));
    std::optional<Url> base;
    if (!item["base"].is_null()) {
      auto parsed_base = Url::parse(item["base"].get<std::string>());
      if (parsed_base) base = *parsed_base;
    }
    const bool base_failed = !item["base"].is_null() && !base;
    if (item.value("failure", false)) {
      if (!base_failed) {
        auto parsed = Url::parse(input, base ? &*base : nullptr);
        if (parsed) {
          tally.record(false, label + ": parsed as " + quoted(parsed->href()) + ", want failure");
          continue;
        }
      }
      const std::string relative_to = item.value("relativeTo", "");
      if (relative_to == "non-opaque-path-base" || relative_to == "any-base") {
        bool some_base = false;
        for (const Url& b : hierarchical_bases) some_base = some_base || Url::parse(input, &b).ok();
        if (!some_base) {
          tally.record(false, label + ": does not parse against a hierarchical base");
          continue;
        }
      }
      if (relative_to == "any-base" && !Url::parse(input, &opaque_base)) {
        tally.record(false, label + ": does not parse against an opaque-path base");
        continue;
      }
      tally.record(true, label);
      continue;
    }
    if (base_failed) {
      tally.record(false, label + ": base does not parse");
      continue;
    }
    auto parsed = Url::parse(input, base ? &*base : nullptr);
    if (!parsed) {
      tally.record(false, label + ": failed with \"" + parsed.error().message + "\"");
      continue;
    }
    const std::string mismatches = compare(*parsed, item);
    tally.record(mismatches.empty(), label + ":" + mismatches);
  }
  return tally;
}

// toascii.json and IdnaTestV2.json: the domain is put into an https URL and
// its host compared, as the browsers' test harness does.
Tally run_domain_cases(const json& cases) {
  Tally tally;
  for (const json& item : cases) {
    if (!item.is_object()) continue;
    const std::string input = item["input"].get<std::string>();
    if (input.empty()) continue;  // "https:///x" would not test the empty domain
    auto parsed = Url::parse("https://" + input + "/x");
    std::string problem;
    if (item["output"].is_null()) {
      if (parsed) problem = "host " + quoted(parsed->host()) + ", want failure";
    } else if (!parsed) {
      problem = "failed with \"" + parsed.error().message + "\", want " + quoted(item["output"]);
    } else if (parsed->host() != item["output"].get<std::string>()) {
      problem = "host " + quoted(parsed->host()) + ", want " + quoted(item["output"]);
    }
    if (url_wpt::known_misses().count(input) != 0) {
      // A known miss that starts passing is reported too: the list must shrink.
      if (problem.empty()) {
        tally.record(false, quoted(input) + ": listed as a known miss but passes");
      } else {
        ++tally.known_misses;
      }
      continue;
    }
    tally.record(problem.empty(), quoted(input) + ": " + problem);
  }
  return tally;
}

void report(const char* name, const Tally& tally) {
  std::printf("%s: %d passed, %d failed", name, tally.passed, tally.failed);
  if (tally.known_misses > 0) std::printf(" (%d known misses of ICU's Unicode tables)", tally.known_misses);
  std::printf("\n");
  for (const std::string& failure : tally.failures) std::printf("  FAIL %s\n", failure.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  if (!std::filesystem::is_regular_file(dir / "urltestdata.json")) {
    std::printf("wpt-url: test data not found in %s, skipped\n", dir.c_str());
    return 77;
  }
  auto urltestdata = load(dir / "urltestdata.json");
  auto toascii = load(dir / "toascii.json");
  auto idna = load(dir / "IdnaTestV2.json");
  if (!urltestdata || !toascii || !idna) {
    std::fprintf(stderr, "cannot read the test data in %s\n", dir.c_str());
    return 1;
  }
  const Tally url = run_urltestdata(*urltestdata);
  const Tally to_ascii = run_domain_cases(*toascii);
  const Tally idna_tally = run_domain_cases(*idna);
  report("wpt-url", url);
  report("wpt-toascii", to_ascii);
  report("wpt-idna", idna_tally);
  return url.failed + to_ascii.failed + idna_tally.failed == 0 ? 0 : 1;
}
