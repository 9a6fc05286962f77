#pragma once
// Time stamps: milliseconds since the Unix epoch (fields ending in AtMs).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

// Saturating: 0 for times before the epoch, INT64_MAX past what fits.
std::int64_t system_time_to_ms(std::chrono::system_clock::time_point t);
std::int64_t now_ms();

// RFC 3339 ("2026-01-02T03:04:05.678Z", "...+02:00", lower-case t/z and a space
// separator accepted) to milliseconds since the epoch; fractions past
// milliseconds are cut off. nullopt for anything else.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

// "2026-01-02T03:04:05.678Z" for a millisecond time stamp.
std::string format_rfc3339_ms(std::int64_t ms);

// An instant with the offset it was written in (nanoseconds since the epoch).
struct OffsetTime {
  std::int64_t unix_ns = 0;
  int offset_minutes = 0;
};
// RFC 3339 keeping its offset and the fraction to nanoseconds; "Z" reads as
// offset 0. nullopt for anything else, or an instant out of range.
std::optional<OffsetTime> parse_rfc3339_offset(std::string_view text);
// "2026-01-02T03:04:05+00:00", with ".678", ".678901" or ".678901234" only
// when the fraction is not zero (as few of those as it needs); the offset
// always numeric. nullopt when the instant is outside years 0..9999.
std::optional<std::string> format_rfc3339_offset(OffsetTime time);
// The current UTC time in that form.
std::string now_rfc3339_utc();

// The local calendar day of a time stamp as "YYYY-MM-DD".
std::string local_day_key(std::int64_t ms);

}  // namespace tolvex
