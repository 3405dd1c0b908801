// Domains of toascii.json and IdnaTestV2.json whose expected results follow
// Unicode tables newer than ICU 72's (Unicode 15.0). Every entry is a
// difference of the UTS #46 mapping data, not of the URL parser; the runner
// reports an entry that starts passing, so the list only shrinks.
#pragma once

#include <map>
#include <string>

namespace url_wpt {

enum class Miss {
  // Unicode 15.1 maps the Georgian capital letters U+10A0..U+10C5 to their
  // lower-case forms; ICU 72 disallows them.
  kGeorgianCapital,
  // Unicode 15.1 maps U+1E9E (capital sharp s) to U+00DF; ICU 72 maps it to "ss".
  kCapitalSharpS,
  // Newer tables map U+04C0, U+2132 and U+2183 to the lower-case letters that
  // Unicode added; ICU 72 disallows them.
  kNewLowerCaseMapping,
  // Newer tables ignore these invisible characters (Hangul fillers U+115F,
  // U+1160, U+FFA0, U+180E, U+206B, U+17B4, U+1D175); ICU 72 disallows them.
  kNewlyIgnored,
  // Unicode 16 corrected the decompositions of the compatibility ideographs
  // U+2F868, U+2F874, U+2F91F, U+2F95F, U+2F9BF; ICU 72 disallows them.
  kCompatibilityIdeograph,
  // CJK Extension J ideographs (Unicode 17), unassigned in ICU 72.
  kUnassignedInIcu,
};

inline const std::map<std::string, Miss>& known_misses() {
  static const std::map<std::string, Miss> misses = {
      {"=\u0338\u1899>\u0338.\u1109\u1169\u11be-\u1874\u10a0", Miss::kGeorgianCapital},
      {"\u2260\u1899\u226f.\uc1a3-\u1874\u10a0", Miss::kGeorgianCapital},
      {"\U0001e925\U000e016e\uff0e\u1844\u10ae", Miss::kGeorgianCapital},
      {"\U0001e925\U000e016e.\u1844\u10ae", Miss::kGeorgianCapital},
      {"\U0001e903\U000e016e.\u1844\u10ae", Miss::kGeorgianCapital},
      {"\U0001e903.\u1844\u10ae", Miss::kGeorgianCapital},
      {"\U0001e903\U000e016e\uff0e\u1844\u10ae", Miss::kGeorgianCapital},
      {"\U0001e925.\u1844\u10ae", Miss::kGeorgianCapital},
      {"\u00df\uff61\U000102f3\u10ac\u0fb8", Miss::kGeorgianCapital},
      {"\u00df\u3002\U000102f3\u10ac\u0fb8", Miss::kGeorgianCapital},
      {"SS\u3002\U000102f3\u10ac\u0fb8", Miss::kGeorgianCapital},
      {"Ss\u3002\U000102f3\u10ac\u0fb8", Miss::kGeorgianCapital},
      {"SS.\U000102f3\u10ac\u0fb8", Miss::kGeorgianCapital},
      {"Ss.\U000102f3\u10ac\u0fb8", Miss::kGeorgianCapital},
      {"SS\uff61\U000102f3\u10ac\u0fb8", Miss::kGeorgianCapital},
      {"Ss\uff61\U000102f3\u10ac\u0fb8", Miss::kGeorgianCapital},
      {"\u10ba\U000102f8\U000e0104\u3002\U0001d7dd\ud7f6\u103a", Miss::kGeorgianCapital},
      {"\u10ba\U000102f8\U000e0104\u30025\ud7f6\u103a", Miss::kGeorgianCapital},
      {"\u10ba\U000102f8.5\ud7f6\u103a", Miss::kGeorgianCapital},
      {"\u3002\u3002\u10a3\u226f", Miss::kGeorgianCapital},
      {"\u3002\u3002\u10a3>\u0338", Miss::kGeorgianCapital},
      {"SS\uaaf6\u18a5.\u22b6\u10c1\u10b6", Miss::kGeorgianCapital},
      {"Ss\uaaf6\u18a5.\u22b6\u10c1\u2d16", Miss::kGeorgianCapital},
      {"\u10ba.\u03a3", Miss::kGeorgianCapital},
      {"\u10ba.\u03c2", Miss::kGeorgianCapital},
      {"\u10ba.\u03c3", Miss::kGeorgianCapital},
      {"\u10a1\u755d.<\u0338", Miss::kGeorgianCapital},
      {"\u10a1\u755d.\u226e", Miss::kGeorgianCapital},
      {"\u03c2\u10c5\u3002\u075a", Miss::kGeorgianCapital},
      {"\u03a3\u10c5\u3002\u075a", Miss::kGeorgianCapital},
      {"\u03a3\u10c5.\u075a", Miss::kGeorgianCapital},
      {"\U00010a57.\u10a9\u10b5", Miss::kGeorgianCapital},
      {"\U00010a57.\u10a9\u2d15", Miss::kGeorgianCapital},
      {"\u10b5\u3002\u06f0\u226e\u00df\u0745", Miss::kGeorgianCapital},
      {"\u10b5\u3002\u06f0<\u0338\u00df\u0745", Miss::kGeorgianCapital},
      {"\u10b5\u3002\u06f0\u226eSS\u0745", Miss::kGeorgianCapital},
      {"\u10b5\u3002\u06f0<\u0338SS\u0745", Miss::kGeorgianCapital},
      {"\u10b5\u3002\u06f0\u226eSs\u0745", Miss::kGeorgianCapital},
      {"\u10b5\u3002\u06f0<\u0338Ss\u0745", Miss::kGeorgianCapital},
      {"\u10b5.\u06f0<\u0338SS\u0745", Miss::kGeorgianCapital},
      {"\u10b5.\u06f0\u226eSS\u0745", Miss::kGeorgianCapital},
      {"\u10b5.\u06f0\u226eSs\u0745", Miss::kGeorgianCapital},
      {"\u10b5.\u06f0<\u0338Ss\u0745", Miss::kGeorgianCapital},
      {"\u10b6\u0366.", Miss::kGeorgianCapital},
      {"\u08bb.\u10a3\U0001e012", Miss::kGeorgianCapital},
      {"\u650c\uabed.\u1896-\u10b8", Miss::kGeorgianCapital},
      {"\U0001f0b4\u10ab.\u226e", Miss::kGeorgianCapital},
      {"\U0001f0b4\u10ab.<\u0338", Miss::kGeorgianCapital},
      {"\u10c1\u10b16\u0318\u3002\u00df\u1b03", Miss::kGeorgianCapital},
      {"\u10c1\u10b16\u0318\u3002SS\u1b03", Miss::kGeorgianCapital},
      {"\u10c1\u2d116\u0318\u3002Ss\u1b03", Miss::kGeorgianCapital},
      {"\u10c1\u10b16\u0318.SS\u1b03", Miss::kGeorgianCapital},
      {"\u10c1\u2d116\u0318.Ss\u1b03", Miss::kGeorgianCapital},
      {"\u1e9e.com", Miss::kCapitalSharpS},      // also in toascii.json
      {"\u1e9e.foo.com", Miss::kCapitalSharpS},  // also in toascii.json
      {"FA\u1e9e.de", Miss::kCapitalSharpS},
      {"FA\u1e9e.DE", Miss::kCapitalSharpS},
      {"\u04c0.com", Miss::kNewLowerCaseMapping},  // also in toascii.json
      {"\u2183.com", Miss::kNewLowerCaseMapping},  // also in toascii.json
      {"\ua846\u3002\u2183\u0fb5\ub1ae-", Miss::kNewLowerCaseMapping},
      {"\ua846\u3002\u2183\u0fb5\u1102\u116a\u11c1-", Miss::kNewLowerCaseMapping},
      {"\u2132\u17d2.=\u0338", Miss::kNewLowerCaseMapping},
      {"\u2132\u17d2.\u2260", Miss::kNewLowerCaseMapping},
      {"\ua9d0\u04c0\u1baa\u08f6\uff0e\ub235", Miss::kNewLowerCaseMapping},
      {"\ua9d0\u04c0\u1baa\u08f6\uff0e\u1102\u116f\u11bc", Miss::kNewLowerCaseMapping},
      {"\ua9d0\u04c0\u1baa\u08f6.\ub235", Miss::kNewLowerCaseMapping},
      {"\ua9d0\u04c0\u1baa\u08f6.\u1102\u116f\u11bc", Miss::kNewLowerCaseMapping},
      {"look\u180eout.net", Miss::kNewlyIgnored},  // also in toascii.json
      {"look\u206bout.net", Miss::kNewlyIgnored},  // also in toascii.json
      {"\u06b9\uff0e\u1873\u115f", Miss::kNewlyIgnored},
      {"\u06b9.\u1873\u115f", Miss::kNewlyIgnored},
      {"\U0001f57c\uff0e\uffa0", Miss::kNewlyIgnored},
      {"\U0001f57c.\u1160", Miss::kNewlyIgnored},
      {"\U0001d175\u30029\U0001e008\u4b3a1.", Miss::kNewlyIgnored},
      {"\u17b4.\ucb87-", Miss::kNewlyIgnored},
      {"\u17b4.\u110d\u1170\u11ae-", Miss::kNewlyIgnored},
      {"\U0002f868.com", Miss::kCompatibilityIdeograph},  // also in toascii.json
      {"\uf951\U0002f868\U0002f874\U0002f91f\U0002f95f\U0002f9bf", Miss::kCompatibilityIdeograph},
      {"\U0003293120.\u97f3.\ua8661.", Miss::kUnassignedInIcu},
      {"\U00032b9a9\ua369\u17d3.ss", Miss::kUnassignedInIcu},
      {"\U00032b9a9\ua369\u17d3.SS", Miss::kUnassignedInIcu},
  };
  return misses;
}

}  // namespace url_wpt
