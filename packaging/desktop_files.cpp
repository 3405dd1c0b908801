// Build tool: writes the desktop-integration files of the package from the
// compiled-in configuration, so that the identifier, the deep-link schemes,
// the version and the package description in them are the program's own.
//
//   tm_desktop_files desktop  TEMPLATE OUT          the desktop entry
//   tm_desktop_files metainfo TEMPLATE OUT DATE     the AppStream metainfo (DATE: YYYY-MM-DD)
//   tm_desktop_files description OUT                the one-line package description
//
// A template holds @NAME@ placeholders; each value is escaped for the file's
// syntax (desktop-entry string rules or XML). An unknown placeholder is an error.

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/origin.h"
#include "lib/result.h"
#include "platform/desktop_entry.h"
#include "platform/xml_text.h"

namespace tallowmere::packaging {
namespace {

enum class Syntax { DesktopEntry, Xml };

// "x-scheme-handler/<scheme>;" for every deep-link scheme of the configuration.
Result<std::string> scheme_mime_types(const config::Config& c) {
  static const std::regex kScheme("[a-z][a-z0-9+.-]*");
  std::string out;
  for (const auto& scheme : c.deep_link_schemes()) {
    if (!std::regex_match(scheme, kScheme))
      return fail("deep-link scheme '" + scheme + "' is not a lower-case URL scheme");
    out += "x-scheme-handler/" + scheme + ";";
  }
  if (out.empty()) return fail("the configuration registers no deep-link scheme");
  return out;
}

Result<std::map<std::string, std::string>> values(const std::string& release_date) {
  const config::Config& c = config::app_config();
  auto mime = scheme_mime_types(c);
  if (!mime) return fail(mime.error());
  std::map<std::string, std::string> v = {
      {"NAME", c.product_name},       {"IDENTIFIER", c.identifier}, {"VERSION", c.version}, {"PACKAGE", c.package_name},
      {"DESCRIPTION", c.description}, {"ORIGIN", config::ORIGIN},   {"MIME_TYPES", *mime},
  };
  if (!release_date.empty()) v["RELEASE_DATE"] = release_date;
  return v;
}

Result<std::string> fill(const std::string& text, const std::map<std::string, std::string>& vars, Syntax syntax) {
  static const std::regex kPlaceholder("@([A-Z_]+)@");
  std::string out;
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), kPlaceholder), end; it != end; ++it) {
    const auto& m = *it;
    auto found = vars.find(m[1].str());
    if (found == vars.end()) return fail("unknown placeholder " + m[0].str());
    out.append(last, m[0].first);
    out += syntax == Syntax::Xml ? platform::xml_text(found->second, platform::XmlQuotes::Escaped)
                                 : platform::desktop_entry_string(found->second);
    last = m[0].second;
  }
  out.append(last, text.cend());
  return out;
}

// Debian's tools show a package's long description in 80 columns, each line
// behind one blank.
constexpr std::size_t kDescriptionColumns = 72;

// The words of the text in lines of at most `columns` bytes (a longer word
// stands alone on its line), each line ended by a line feed.
std::string wrap_words(const std::string& text, std::size_t columns) {
  std::istringstream words(text);
  std::string word, line, out;
  while (words >> word) {
    if (!line.empty() && line.size() + 1 + word.size() > columns) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += line + "\n";
  return out;
}

Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Status write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) return fail("cannot write " + path);
  return {};
}

Status run(const std::vector<std::string>& args) {
  const std::string usage =
      "usage: tm_desktop_files desktop TEMPLATE OUT | metainfo TEMPLATE OUT YYYY-MM-DD | description OUT";
  if (args.empty()) return fail(usage);
  const std::string& what = args[0];

  if (what == "description" && args.size() == 2) {
    return write_file(args[1], wrap_words(config::app_config().description, kDescriptionColumns));
  }

  std::string date;
  Syntax syntax = Syntax::DesktopEntry;
  if (what == "desktop" && args.size() == 3) {
    syntax = Syntax::DesktopEntry;
  } else if (what == "metainfo" && args.size() == 4) {
    syntax = Syntax::Xml;
    date = args[3];
    if (!std::regex_match(date, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}")))
      return fail("release date '" + date + "' is not YYYY-MM-DD");
  } else {
    return fail(usage);
  }

  auto vars = values(date);
  if (!vars) return fail(vars.error());
  auto text = read_file(args[1]);
  if (!text) return fail(text.error());
  auto filled = fill(*text, *vars, syntax);
  if (!filled) return fail(args[1] + ": " + filled.error().text());
  return write_file(args[2], *filled);
}

}  // namespace
}  // namespace tallowmere::packaging

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto status = tallowmere::packaging::run(args);
  if (!status) {
    std::fprintf(stderr, "tm_desktop_files: %s\n", status.error().text().c_str());
    return 1;
  }
  return 0;
}
