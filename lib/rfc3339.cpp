/*
 * Converts between RFC 3339 date-time text and DateTime. Parser walks the text once from left to
 * right with a single position: each helper checks the bytes at pos_, moves past what it accepts
 * and otherwise returns an error that run passes on at once. Ranges are checked after the date,
 * the time and the offset have each been read, so a malformed character in a group is reported
 * before a value out of range. format goes the other way and writes the shortest fraction.
 */
#include "lib/rfc3339.h"

#include <fmt/format.h>

#include <cstdlib>

namespace tallowmere::rfc3339 {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Century years are leap years only when divisible by 400: 2000 is one, 1900 is not.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  // The month must already be within 1 to 12, since it indexes the table unchecked.
  return kDays[month - 1];
}

std::string describe(char c) {
  // char may be signed, so the cast is needed for bytes from 0x80 up to compare and print as 128
  // to 255. A line feed is shown as "byte 0x0A", keeping control characters out of messages.
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return fmt::format("'{}'", c);
  return fmt::format("byte 0x{:02X}", byte);
}

// A parser for one text and one run: pos_ is not reset, and s_ only views the caller's text, which
// must outlive it.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Result<DateTime> run() {
    DateTime dt;
    if (auto r = field(4, "year", dt.year); !r) return fail(r.error());
    if (auto r = literal('-'); !r) return fail(r.error());
    if (auto r = field(2, "month", dt.month); !r) return fail(r.error());
    if (auto r = literal('-'); !r) return fail(r.error());
    if (auto r = field(2, "day", dt.day); !r) return fail(r.error());
    // The month test has to come before the day test, which calls days_in_month. "2023-02-29"
    // passes the first and fails the second, as February 2023 has 28 days.
    if (dt.month < 1 || dt.month > 12) return fail(fmt::format("month out of range: {}", dt.month));
    if (dt.day < 1 || dt.day > days_in_month(dt.year, dt.month)) {
      return fail(fmt::format("day out of range for {:04}-{:02}: {}", dt.year, dt.month, dt.day));
    }

    if (pos_ == s_.size()) return fail("no time part: a date without a time of day");
    if (s_[pos_] != 'T' && s_[pos_] != 't') {
      return fail(fmt::format("invalid character {} at offset {}, expected 'T' between date and time",
                              describe(s_[pos_]), pos_));
    }
    ++pos_;

    if (auto r = field(2, "hour", dt.hour); !r) return fail(r.error());
    if (auto r = literal(':'); !r) return fail(r.error());
    if (auto r = field(2, "minute", dt.minute); !r) return fail(r.error());
    if (auto r = literal(':'); !r) return fail(r.error());
    if (auto r = field(2, "second", dt.second); !r) return fail(r.error());
    if (dt.hour > 23) return fail(fmt::format("hour out of range: {}", dt.hour));
    if (dt.minute > 59) return fail(fmt::format("minute out of range: {}", dt.minute));
    // 60 is let through for leap seconds, whatever the hour and minute are.
    if (dt.second > 60) return fail(fmt::format("second out of range: {}", dt.second));

    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (auto r = fraction(dt.nanosecond); !r) return fail(r.error());
    }

    if (pos_ == s_.size()) return fail("premature end of input: missing UTC offset");
    char c = s_[pos_];
    if (c == 'Z' || c == 'z') {
      ++pos_;
      dt.offset_minutes = 0;
    } else if (c == '+' || c == '-') {
      ++pos_;
      int hours = 0, minutes = 0;
      if (auto r = field(2, "offset hour", hours); !r) return fail(r.error());
      if (auto r = literal(':'); !r) return fail(r.error());
      if (auto r = field(2, "offset minute", minutes); !r) return fail(r.error());
      if (hours > 23) return fail(fmt::format("offset hour out of range: {}", hours));
      if (minutes > 59) return fail(fmt::format("offset minute out of range: {}", minutes));
      // The sign applies to the whole offset, minutes included: "-05:30" gives -(5 * 60 + 30) =
      // -330. "-00:00" becomes 0, the same as "Z".
      dt.offset_minutes = (c == '-' ? -1 : 1) * (hours * 60 + minutes);
    } else {
      return fail(fmt::format("invalid character {} at offset {}, expected 'Z' or a UTC offset like +01:00",
                              describe(c), pos_));
    }

    if (pos_ != s_.size()) {
      return fail(fmt::format("input contains invalid characters after the date-time, at offset {}", pos_));
    }
    return dt;
  }

 private:
  // Reads exactly the given number of digits, so "2024-7-01" fails at offset 6, where the month's
  // second digit should be. The small digit counts keep value far from overflow, and out is
  // written only on success.
  Status field(int digits, const char* what, int& out) {
    int value = 0;
    for (int k = 0; k < digits; ++k) {
      if (pos_ == s_.size()) return fail(fmt::format("premature end of input in the {}", what));
      if (!is_digit(s_[pos_])) {
        return fail(fmt::format("invalid character {} at offset {} in the {}, expected a digit", describe(s_[pos_]),
                                pos_, what));
      }
      value = value * 10 + (s_[pos_] - '0');
      ++pos_;
    }
    out = value;
    return {};
  }

  Status literal(char expected) {
    if (pos_ == s_.size()) return fail(fmt::format("premature end of input, expected '{}'", expected));
    if (s_[pos_] != expected) {
      return fail(fmt::format("invalid character {} at offset {}, expected '{}'", describe(s_[pos_]), pos_, expected));
    }
    ++pos_;
    return {};
  }

  // One or more digits; the first nine make the nanoseconds, the rest are dropped.
  Status fraction(std::uint32_t& nanosecond) {
    std::uint32_t value = 0;
    int kept = 0;
    std::size_t start = pos_;
    while (pos_ < s_.size() && is_digit(s_[pos_])) {
      // Nine digits reach at most 999999999, which fits 32 bits. Later digits are still consumed,
      // so that the offset is found after them; they are cut off, not rounded.
      if (kept < 9) {
        value = value * 10 + static_cast<std::uint32_t>(s_[pos_] - '0');
        ++kept;
      }
      ++pos_;
    }
    if (pos_ == start) {
      if (pos_ == s_.size()) return fail("premature end of input in the fraction of a second");
      return fail(fmt::format("invalid character {} at offset {} in the fraction of a second, expected a digit",
                              describe(s_[pos_]), pos_));
    }
    // Scales a short fraction up to nanoseconds: ".5" leaves value 5 with one digit kept, and
    // eight more factors of ten make 500000000.
    for (; kept < 9; ++kept) value *= 10;
    nanosecond = value;
    return {};
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

Result<DateTime> parse(std::string_view text) {
  if (text.empty()) return fail("premature end of input: empty text");
  return Parser(text).run();
}

std::string format(const DateTime& v) {
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", v.year, v.month, v.day, v.hour, v.minute, v.second);
  if (v.nanosecond != 0) {
    // Padding to nine digits keeps the leading zeros that give the fraction its value. 120000000
    // is then trimmed to "12", while 1 stays "000000001".
    std::string fraction = fmt::format("{:09}", v.nanosecond);
    while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
    out += '.';
    out += fraction;
  }
  if (v.offset_minutes == 0) {
    out += 'Z';
  } else {
    // The sign is written separately, because dividing a negative offset would put a minus into
    // both parts. For -330 the magnitude 330 splits into 5 and 30, giving "-05:30".
    long long magnitude = std::llabs(static_cast<long long>(v.offset_minutes));
    out += fmt::format("{}{:02}:{:02}", v.offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  }
  return out;
}

}  // namespace tallowmere::rfc3339
