#pragma once
// Unicode-aware text helpers over UTF-8 strings (ICU).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::unicode {

// Replaces each ill-formed UTF-8 sequence with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Removes leading and trailing characters with the White_Space property.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// The text trimmed; none when it is absent or blank.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text);

// The words of a text: the runs between characters with the White_Space
// property, empty runs dropped.
std::vector<std::string_view> split_white_space(std::string_view text);

// Number of Unicode scalar values (an ill-formed byte counts as one).
std::size_t scalar_count(std::string_view text);

// Whether any character is alphabetic (the Alphabetic property) or a number
// (general category N).
bool has_alphanumeric(std::string_view text);

// Full Unicode lower-casing, independent of locale.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// The first `max_scalars` scalar values of text, never splitting one.
std::string_view truncate_scalars(std::string_view text, std::size_t max_scalars);

// A letter or a digit in the Unicode sense (ICU's Alphabetic or Nd/Nl/No
// categories, as u_isalnum decides).
bool is_alnum(char32_t c);
bool is_white_space(char32_t c);

// A name another party chose (a process's record, a file's text) as a
// message quotes it: each control character (C0, C1 and DEL, tabs and line
// ends included), direction control and invisible character becomes
// "<U+XXXX>", as the page marks names, and an ill-formed byte U+FFFD; so a
// dialog or a terminal shows it and nothing in it acts there. Past
// `max_scalars` the text ends with an ellipsis (U+2026).
std::string marked_name(std::string_view text, std::size_t max_scalars = 200);

// Drops scalars from both ends while `drop` holds for them; an ill-formed byte
// is passed to `drop` as U+FFFD.
std::string_view trim_scalars_if(std::string_view text, const std::function<bool(char32_t)>& drop);

}  // namespace tolvex::unicode
