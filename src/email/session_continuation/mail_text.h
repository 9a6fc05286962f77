#pragma once
// Small text helpers the mail parts share (ASCII case, lines).

#include <string>
#include <string_view>
#include <vector>

namespace tolvex::email::session_continuation {

std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
// Split at "\n"; a final line feed makes no extra empty line.
std::vector<std::string_view> split_lines(std::string_view text);
std::string join_lines(const std::vector<std::string>& lines);

}  // namespace tolvex::email::session_continuation
