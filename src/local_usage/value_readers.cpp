#include "local_usage/value_readers.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "claude_home/claude_home.h"
#include "core/strings.h"
#include "session_logs/log_scan.h"
#include "local_usage/value_readers_impl.h"

namespace tolvex::local_usage {

using namespace session_logs;

namespace fs = std::filesystem;

namespace detail {

std::int64_t parse_i64_text(std::string_view text) {
  text = unicode::trim(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return 0;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace detail


std::optional<std::int64_t> read_timestamp_ms(const nlohmann::json& line) {
  if (!line.is_object()) return std::nullopt;
  return detail::timestamp_ms(NlohmannView(line));
}

std::optional<std::int64_t> read_claude_timestamp(const nlohmann::json& line) {
  if (!line.is_object()) return std::nullopt;
  return detail::claude_timestamp(NlohmannView(line));
}

std::optional<std::string> day_key_for_timestamp_ms(std::int64_t ms) {
  std::int64_t secs = ms / 1000;
  if (ms % 1000 != 0 && ms < 0) --secs;
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
  long long year = static_cast<long long>(tm.tm_year) + 1900;
  if (year < 0 || year > 9999) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}", year, tm.tm_mon + 1, tm.tm_mday);
}

std::int64_t read_i64(const nlohmann::json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return 0;
  return detail::read_i64(NlohmannView(object), keys);
}

const nlohmann::json* find_usage_map(const nlohmann::json& object, std::string_view first, std::string_view second) {
  if (!object.is_object()) return nullptr;
  for (auto key : {first, second}) {
    auto it = object.find(key);
    if (it != object.end() && it->is_object()) return &*it;
  }
  return nullptr;
}

std::optional<std::string> extract_model_from_token_count(const nlohmann::json& line) {
  if (!line.is_object()) return std::nullopt;
  return detail::model_from_token_count(NlohmannView(line));
}

std::optional<std::string> extract_model_from_turn_context(const nlohmann::json& line) {
  if (!line.is_object()) return std::nullopt;
  return detail::model_from_turn_context(NlohmannView(line));
}

std::optional<std::string> read_string_from_object(const nlohmann::json& object,
                                                   std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return std::nullopt;
  return detail::read_string_from_object(NlohmannView(object), keys);
}

std::optional<std::string> extract_session_id_from_session_value(const nlohmann::json& line) {
  return detail::session_id_of(NlohmannView(line));
}

std::optional<std::string> extract_cwd(const nlohmann::json& line) { return detail::cwd_of(NlohmannView(line)); }

std::optional<std::string> truncate_summary(std::string_view text) {
  std::string flat(text);
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  auto trimmed = unicode::trim(flat);
  if (trimmed.empty()) return std::nullopt;
  if (unicode::scalar_count(trimmed) < 46) return std::string(trimmed);
  return std::string(unicode::truncate_scalars(trimmed, 45)) + "...";
}

std::optional<std::string> extract_codex_message_text(const nlohmann::json& payload) {
  if (!payload.is_object()) return std::nullopt;
  return detail::codex_message_text(NlohmannView(payload));
}

std::string extract_tool_output_text(const nlohmann::json& value) { return detail::tool_output_text(NlohmannView(value)); }

std::string stringify_tool_output_value(const nlohmann::json& value) {
  return detail::stringify_tool_output(NlohmannView(value));
}

std::uint64_t count_apply_patch_changed_lines(std::string_view patch) {
  std::uint64_t count = 0;
  std::size_t start = 0;
  while (start <= patch.size()) {
    auto end = patch.find('\n', start);
    if (end == std::string_view::npos) end = patch.size();
    auto line = patch.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (line.empty()) {
      if (end == patch.size()) break;
      continue;
    }
    auto header = [&](char c) {
      return line.size() >= 4 && line[0] == c && line[1] == c && line[2] == c && (line[3] == ' ' || line[3] == '\t');
    };
    if (line[0] == '+' && !header('+')) ++count;
    if (line[0] == '-' && !header('-')) ++count;
    if (end == patch.size()) break;
  }
  return count;
}

bool contains_apply_patch_success_marker(std::string_view text) {
  auto lower = core::ascii_lower(text);
  return lower.find("success. updated the following files:") != std::string::npos ||
         lower.find("process exited with code 0") != std::string::npos ||
         lower.find("exit code: 0") != std::string::npos;
}

std::optional<std::int64_t> read_exit_code(const nlohmann::json& value) {
  if (value.is_number()) return NlohmannView(value).number_i64();
  if (!value.is_string()) return std::nullopt;
  auto text = unicode::trim(value.get_ref<const std::string&>());
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int64_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

bool is_successful_apply_patch_output(std::string_view output) {
  auto trimmed = unicode::trim(output);
  if (trimmed.empty()) return false;
  if (core::ascii_lower(trimmed).find("verification failed") != std::string::npos) return false;
  auto parsed = types::parse_json_text(trimmed);
  if (!parsed) return contains_apply_patch_success_marker(trimmed);
  const nlohmann::json& value = *parsed;
  if (!value.is_object()) return false;
  std::optional<std::int64_t> code;
  if (auto meta = value.find("metadata"); meta != value.end() && meta->is_object()) {
    if (auto it = meta->find("exit_code"); it != meta->end()) {
      code = read_exit_code(*it);
    } else if (auto it2 = meta->find("exitCode"); it2 != meta->end()) {
      code = read_exit_code(*it2);
    }
  }
  if (!code) {
    if (auto it = value.find("exitCode"); it != value.end()) code = read_exit_code(*it);
  }
  if (code && *code == 0) return true;
  auto out = value.find("output");
  if (out == value.end()) return false;
  return contains_apply_patch_success_marker(extract_tool_output_text(*out));
}

std::optional<std::int64_t> read_number_before_keyword(std::string_view text, std::string_view keyword) {
  auto lower = core::ascii_lower(text);
  auto at = lower.find(keyword);
  if (at == std::string::npos) return std::nullopt;
  std::size_t end = at;
  while (end > 0 && !(lower[end - 1] >= '0' && lower[end - 1] <= '9')) --end;
  if (end == 0) return std::nullopt;
  std::size_t begin = end;
  while (begin > 0 && lower[begin - 1] >= '0' && lower[begin - 1] <= '9') --begin;
  std::int64_t value = 0;
  auto [p, ec] = std::from_chars(lower.data() + begin, lower.data() + end, value);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parse_diff_stat_line_changed_count(std::string_view line) {
  auto bar = line.find('|');
  if (bar == std::string_view::npos || unicode::trim(line.substr(0, bar)).empty()) return std::nullopt;
  auto rest = unicode::trim_start(line.substr(bar + 1));
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  std::int64_t value = 0;
  auto [p, ec] = std::from_chars(rest.data(), rest.data() + digits, value);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::optional<fs::path> claude_projects_dir() {
  auto home = claude_home::resolve_effective_claude_home();
  if (!home) return std::nullopt;
  return *home / "projects";
}

std::string path_text(const fs::path& path) { return unicode::to_valid_utf8(path.native()); }

namespace {

void collect_jsonl_walk(const fs::path& folder, std::vector<fs::path>& out, SeenPaths& seen,
                        std::set<std::pair<dev_t, ino_t>>& visited) {
  auto listing = list_folder(folder);
  if (!listing || !visited.emplace(listing->device, listing->inode).second) return;
  for (const auto& entry : listing->entries) {
    // ".jsonl" alone is a hidden file's name, not an extension.
    bool jsonl = entry.name.size() > 6 && entry.name.ends_with(".jsonl");
    if (entry.type != DT_DIR && entry.type != DT_LNK && entry.type != DT_UNKNOWN && !jsonl) continue;
    fs::path path = folder / entry.name;
    bool is_folder = entry.type == DT_DIR;
    if (entry.type == DT_LNK || entry.type == DT_UNKNOWN) {
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) continue;
      is_folder = S_ISDIR(st.st_mode);
    }
    if (is_folder) {
      collect_jsonl_walk(path, out, seen, visited);
    } else if (jsonl) {
      if (seen.insert(path.native()).second) out.push_back(std::move(path));
    }
  }
}

}  // namespace

void collect_jsonl_files(const fs::path& folder, std::vector<fs::path>& out, SeenPaths& seen) {
  std::set<std::pair<dev_t, ino_t>> visited;
  collect_jsonl_walk(folder, out, seen, visited);
}

}  // namespace tolvex::local_usage
