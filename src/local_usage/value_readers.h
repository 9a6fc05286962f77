#pragma once
// Small pure readers shared by every session-log reader: time stamps and day
// keys, tolerant integers, usage objects, models, working folders and session
// ids of Codex lines, message and tool-output texts, the one-line summary,
// apply_patch tests, the Claude projects folder and the .jsonl collector.
// None of them fails: an unusable input gives none, 0 or an empty result.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tolvex::local_usage {

// Token arithmetic saturates: counts come from outside files.
inline std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}
inline std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? INT64_MAX : INT64_MIN;
  return r;
}

std::optional<std::int64_t> read_timestamp_ms(const nlohmann::json& line);
std::optional<std::int64_t> read_claude_timestamp(const nlohmann::json& line);
// "%Y-%m-%d" of the local date; none outside the representable range.
std::optional<std::string> day_key_for_timestamp_ms(std::int64_t ms);

// day_key_for_timestamp_ms for many times on one thread. A local day, once
// looked up, is known by its bounds: the times of a scan fall on a few
// hundred days, and the zone look-up takes a lock every thread shares.
class DayKeys {
 public:
  std::optional<std::string> operator()(std::int64_t ms);

 private:
  struct Span {
    std::int64_t from = 0, to = 0;  // seconds since the epoch, [from, to)
    std::string day;
  };
  std::vector<Span> spans_;
  std::size_t last_ = 0;  // the span the last time fell in
};

std::int64_t read_i64(const nlohmann::json& object, std::initializer_list<std::string_view> keys);
const nlohmann::json* find_usage_map(const nlohmann::json& object, std::string_view first, std::string_view second);
std::optional<std::string> extract_model_from_token_count(const nlohmann::json& line);
std::optional<std::string> extract_model_from_turn_context(const nlohmann::json& line);
std::optional<std::string> read_string_from_object(const nlohmann::json& object,
                                                   std::initializer_list<std::string_view> keys);
std::optional<std::string> extract_session_id_from_session_value(const nlohmann::json& line);
std::optional<std::string> extract_cwd(const nlohmann::json& line);

std::optional<std::string> truncate_summary(std::string_view text);
std::optional<std::string> extract_codex_message_text(const nlohmann::json& payload);
std::string extract_tool_output_text(const nlohmann::json& value);
std::string stringify_tool_output_value(const nlohmann::json& value);

std::uint64_t count_apply_patch_changed_lines(std::string_view patch);
bool is_successful_apply_patch_output(std::string_view output);
std::optional<std::int64_t> read_exit_code(const nlohmann::json& value);
bool contains_apply_patch_success_marker(std::string_view text);
std::optional<std::int64_t> read_number_before_keyword(std::string_view text, std::string_view keyword);
// Changed lines of one "path | 12 +++--" line of diff statistics.
std::optional<std::int64_t> parse_diff_stat_line_changed_count(std::string_view line);

// "projects" in the effective Claude home.
std::optional<std::filesystem::path> claude_projects_dir();

// Appends the .jsonl files below a folder, depth first in byte order of their
// paths, each once over calls sharing `seen`. Folder links are followed, but
// a folder already visited in this walk is not entered again.
using SeenPaths = std::unordered_set<std::string>;
void collect_jsonl_files(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out,
                         SeenPaths& seen);

// `folder / name` for a name read from the folder (no separator in it), the
// path's text made in one go.
std::filesystem::path child_path(const std::filesystem::path& folder, std::string_view name);

// path.filename() and path.stem(), read off the path's text without
// taking the path apart.
std::string_view file_name_of(const std::filesystem::path& path);
std::string file_stem(const std::filesystem::path& path);

// A path as text, invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

}  // namespace tolvex::local_usage
