#pragma once
// ASCII string helpers shared by every module (Unicode-aware ones are in
// core/unicode.h).

#include <optional>
#include <string>
#include <string_view>

namespace tolvex::core {

inline constexpr std::string_view kAsciiWhitespace = " \t\r\n\f\v";

// Drops the given characters from both ends.
std::string_view trim(std::string_view text, std::string_view chars = kAsciiWhitespace);

// A..Z to a..z; every other byte as it is.
std::string ascii_lower(std::string_view text);

// Glob where "*" matches any run of characters (separators included) and
// every other character only itself.
bool wildcard_match(std::string_view pattern, std::string_view text);

// The value of the first "key=value" entry of a list whose entries end at
// `separator` (a record's lines, a process environment's NUL-ended
// variables); nothing when no entry starts with `key` and "=".
std::optional<std::string> keyed_entry_value(std::string_view entries, std::string_view key, char separator);

}  // namespace tolvex::core
