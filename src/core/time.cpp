/*
 * Converts between system clock times, millisecond stamps and their text forms. Parsing checks
 * fixed character positions, turns the date into a day count by arithmetic alone and subtracts the
 * written offset, so the process's time zone plays no part. Formatting goes through the C
 * library's reentrant calendar functions, in UTC except for the day key, which follows the local
 * zone.
 */
#include "core/time.h"

#include <fmt/format.h>

#include <ctime>
#include <limits>

namespace tolvex {

std::int64_t system_time_to_ms(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto d = t.time_since_epoch();
  if (d.count() <= 0) return 0;
  // Floor to milliseconds; duration_cast cannot overflow going to a coarser unit.
  auto ms = duration_cast<milliseconds>(d).count();
  return ms < 0 ? std::numeric_limits<std::int64_t>::max() : ms;
}

std::int64_t now_ms() { return system_time_to_ms(std::chrono::system_clock::now()); }

namespace {

// Reads exactly n decimal digits and refuses signs and spaces; out is written only on success.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// Days from 1970-01-01 to y-m-d (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counts the year from March, so that a leap day comes last and shifts no other month.
  y -= m <= 2;
  // Rounds down for negative years too: January of year 0 becomes year -1, which gives era -1 and
  // year 399 within it.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March 1 gives 0; February 29 gives (153 * 11 + 2) / 5 + 28 = 365.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the year is 1969, era 4, year 369 within it and day 306: 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::optional<std::int64_t> parse_rfc3339_ms(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The length test must come before the indexing: it covers every fixed position up to the
  // seconds.
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) ||
      s[7] != '-' || !digits(s, 8, 2, day))
    return std::nullopt;
  char sep = s[10];
  if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
  if (!digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second))
    return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  int dim = kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0);
  if (day > dim || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  // So 23:59:60 gives the same stamp as 23:59:59.
  if (second == 60) second = 59;  // leap second: clamp
  size_t pos = 19;
  int millis = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    int scale = 100;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // ".6789" adds 600, 70 and 8; scale is then 0, so the 9 is read over without counting.
      if (scale > 0) millis += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  // A time without an offset is refused, not taken as UTC or local.
  if (pos >= s.size()) return std::nullopt;
  int offset_minutes = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    // "+02:00" gives 120 minutes, subtracted below: 03:04 there is 01:04 UTC.
    offset_minutes = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  std::int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second - offset_minutes * 60;
  return secs * 1000 + millis;
}

std::string format_rfc3339_ms(std::int64_t ms) {
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms % 1000);
}

std::string format_rfc3339_utc(std::chrono::system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns / 1'000'000'000;
  std::int64_t frac = ns % 1'000'000'000;
  // Division rounds toward zero, so a time before the epoch needs a borrow: -1 ns becomes second
  // -1 with a fraction of 999999999.
  if (frac < 0) {
    frac += 1'000'000'000;
    secs -= 1;
  }
  std::time_t whole = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&whole, &tm);
  std::string fraction;
  // Tries the coarsest unit first: 120000000 ns gives ".120", 123456000 gives ".123456", and a
  // whole second gives no fraction.
  if (frac % 1'000'000 == 0 && frac != 0) fraction = fmt::format(".{:03}", frac / 1'000'000);
  else if (frac % 1'000 == 0 && frac != 0) fraction = fmt::format(".{:06}", frac / 1'000);
  else if (frac != 0) fraction = fmt::format(".{:09}", frac);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, fraction);
}

// The key depends on the process's time zone, so one stamp can fall on different days on two
// machines.
std::string local_day_key(std::int64_t ms) {
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace tolvex
