#pragma once
// Parses one log line with simdjson and hands the handler a view of it. A line
// simdjson refuses (numbers beyond 64 bits, deep nesting, bad text) goes to
// the system's own reader, which decides; so every line reads as the plain
// reader would read it. Included by .cpp files.

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "core/unicode.h"
#include "local_usage/json_view.h"
#include "local_usage/log_scan.h"

namespace tolvex::local_usage {

class LineParser {
 public:
  LineParser() {
    if (parser_.allocate(1 << 16, kMaxDepth) != simdjson::SUCCESS) capacity_failed_ = true;
  }

  // `line` must be followed by simdjson's padding in memory (read_log_lines
  // guarantees it). Calls fn(view) and answers true when the line is JSON.
  template <class F>
  bool parse(std::string_view line, F&& fn) {
    if (capacity_failed_ || line.size() + simdjson::SIMDJSON_PADDING > parser_.capacity()) {
      capacity_failed_ = false;
      if (parser_.allocate(line.size() + simdjson::SIMDJSON_PADDING, kMaxDepth) != simdjson::SUCCESS) return false;
    }
    auto doc = parser_.parse(reinterpret_cast<const std::uint8_t*>(line.data()), line.size(), false);
    if (!doc.error()) {
      fn(SimdView(doc.value_unsafe()));
      return true;
    }
    return parse_plain(line, fn);
  }

  // The reference path alone (tests compare the two).
  template <class F>
  static bool parse_plain(std::string_view line, F&& fn) {
    if (!unicode::is_valid_utf8(line)) return false;
    auto value = types::parse_json_text(line);
    if (!value) return false;
    fn(NlohmannView(*value));
    return true;
  }

 private:
  // Below the reader's nesting budget, so deeper lines are its to judge.
  static constexpr std::size_t kMaxDepth = 100;
  simdjson::dom::parser parser_;
  bool capacity_failed_ = false;
};

// Byte pre-filter: whether a line may hold the needle. Lines with \u escapes
// always pass, since the needle could be written escaped.
inline bool may_contain(std::string_view line, std::string_view needle) {
  return line.find(needle) != std::string_view::npos || line.find("\\u") != std::string_view::npos;
}

// Byte pre-filter in one pass: whether a line may hold a string that starts
// with one of the prefixes (the opening quote included in the test). Lines
// with \u escapes always pass.
inline bool may_hold_string_starting(std::string_view line, std::initializer_list<std::string_view> prefixes) {
  const char* p = line.data();
  const char* end = p + line.size();
  while (p < end) {
    const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    if (quote == nullptr) break;
    std::string_view rest(quote + 1, static_cast<std::size_t>(end - quote - 1));
    for (auto prefix : prefixes) {
      if (rest.starts_with(prefix)) return true;
    }
    p = quote + 1;
  }
  return line.find("\\u") != std::string_view::npos;
}

// Thread-local parser for the scans.
LineParser& thread_line_parser();

// Calls on_line(view) for every JSON line of a file, read by `reader`;
// on_line answers false to stop. False when the file cannot be opened. The
// fast reader leaves out lines `wanted` says hold nothing the scan reads.
inline bool any_line(std::string_view) { return true; }
template <class F, class P = bool (*)(std::string_view)>
bool read_json_lines(const std::filesystem::path& path, LineReader reader, F&& on_line, P wanted = any_line) {
  auto& parser = thread_line_parser();
  bool go_on = true;
  return read_log_lines(path, [&](std::string_view line) {
    auto handle = [&](const auto& view) { go_on = on_line(view); };
    if (reader == LineReader::Fast) {
      if (!wanted(line)) return true;
      parser.parse(line, handle);
    } else {
      LineParser::parse_plain(line, handle);
    }
    return go_on;
  });
}

}  // namespace tolvex::local_usage
