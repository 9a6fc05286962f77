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

// "2026-01-02T03:04:05.123456+00:00": UTC with the offset written out and the
// shortest fraction of 0, 3, 6 or 9 digits that holds the nanoseconds exactly.
std::string format_rfc3339_utc(std::chrono::system_clock::time_point t);

// The local calendar day of a time stamp as "YYYY-MM-DD".
std::string local_day_key(std::int64_t ms);

}  // namespace tolvex
