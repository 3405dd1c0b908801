// RFC 3339 date-times (section 5.6), as used for publication times.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tallowmere::rfc3339 {

struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;
  int offset_minutes = 0;  // east of UTC; "Z" and "-00:00" give 0

  bool operator==(const DateTime&) const = default;
};

// A full date-time only: "YYYY-MM-DD" "T" "hh:mm:ss" [fraction] offset.
//  - The date and time are separated by "T" or "t"; a blank or anything else is
//    refused (the blank form is only a note in the RFC, not its grammar).
//  - The fraction has one or more digits; the first nine are kept as nanoseconds,
//    further digits are checked and dropped.
//  - The offset is "Z", "z" or +hh:mm / -hh:mm with hh <= 23 and mm <= 59.
//  - Month 1-12, day within the month (29 February in leap years only),
//    hour <= 23, minute <= 59, second <= 60 (a leap second is accepted at :60).
// Errors are short reasons, e.g. "no time part" for "2024-05-01".
Result<DateTime> parse(std::string_view text);

// The RFC 3339 text: "YYYY-MM-DDThh:mm:ss", the fraction with trailing zeros
// removed (none when zero), then "Z" for offset 0 or +hh:mm / -hh:mm.
std::string format(const DateTime& value);

}  // namespace tallowmere::rfc3339
