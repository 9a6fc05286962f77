/*
 * Scans text byte by byte, without locale or Unicode rules, for trimming, lowercasing, glob
 * matching and key lookup.
 */
#include "core/strings.h"

namespace tolvex::core {

std::string_view trim(std::string_view text, std::string_view chars) {
  auto first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(chars);
  return text.substr(first, last - first + 1);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Iterative glob with backtracking to the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the last "*" take one more character and retries: for "*ab" on "aab", "b" fails at
      // index 1, so matching restarts there and succeeds.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Text is used up, so whatever pattern remains must have been only stars.
  return p == pattern.size();
}

std::optional<std::string> keyed_entry_value(std::string_view entries, std::string_view key, char separator) {
  while (!entries.empty()) {
    auto end = entries.find(separator);
    auto entry = entries.substr(0, end);
    // The size test guards the index, and the "=" test keeps key "PATH" from matching "PATHS=x";
    // "PATH=" yields an empty string, not nullopt.
    if (entry.size() > key.size() && entry.starts_with(key) && entry[key.size()] == '=')
      return std::string(entry.substr(key.size() + 1));
    if (end == std::string_view::npos) break;
    entries.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace tolvex::core
