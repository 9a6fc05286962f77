/*
 * Turns log values, tool outputs and folder trees into plain values for the log readers. The JSON
 * readers wrap their nlohmann value in a NlohmannView and pass it to the templates of
 * value_readers_impl.h, some after an object check, so the rules live in one place. The rest works
 * by itself: times become local dates, apply_patch results are judged from JSON or text, and
 * numbers are picked out of diff text. Collecting .jsonl paths first lists a tree by levels and
 * falls back on a walk folder by folder; both fill the caller's list and set. DayKeys is the
 * reader here that keeps state between calls.
 */
#include "local_usage/value_readers.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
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

// The whole trimmed text must be one integer: " 12 " gives 12, while "12ms", an empty text and a
// number past 64 bits give 0.
std::int64_t parse_i64_text(std::string_view text) {
  text = unicode::trim(text);
  if (!text.empty() && text.front() == '+') {
    // from_chars accepts a minus but no plus, so one plus is taken off by hand. A second sign is
    // refused at once, or "+-5" would be read as -5.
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

namespace {

// Rounds down, where integer division rounds towards zero. -500 ms lies in second -1, the last one
// before the epoch, not in second 0; -2000 ms divides evenly and stays -2.
std::int64_t seconds_of(std::int64_t ms) {
  std::int64_t secs = ms / 1000;
  if (ms % 1000 != 0 && ms < 0) --secs;
  return secs;
}

// False when the local year does not fit into tm; the callers then give no key.
bool local_time(std::int64_t secs, std::tm& tm) {
  std::time_t t = static_cast<std::time_t>(secs);
  return localtime_r(&t, &tm) != nullptr;
}

// Years outside 0 to 9999 give none, so each key has ten characters and keys sort as text in date
// order.
std::optional<std::string> day_text(const std::tm& tm) {
  long long year = static_cast<long long>(tm.tm_year) + 1900;
  if (year < 0 || year > 9999) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}", year, tm.tm_mon + 1, tm.tm_mday);
}

// The date alone is not enough: a change of the clock during a day keeps the date but moves the
// offset, and such a day is not 86400 seconds long.
bool same_day_and_offset(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_gmtoff == b.tm_gmtoff;
}

}  // namespace

std::optional<std::string> day_key_for_timestamp_ms(std::int64_t ms) {
  std::tm tm{};
  if (!local_time(seconds_of(ms), tm)) return std::nullopt;
  return day_text(tm);
}

// Tries the span of the last hit, then the other spans, and only then the zone look-up. A time
// without a key is not remembered, so it costs a look-up each time.
std::optional<std::string> DayKeys::operator()(std::int64_t ms) {
  std::int64_t secs = seconds_of(ms);
  // last_ is 0 before the first span exists, so its range is tested before it is used as an index.
  if (last_ < spans_.size() && secs >= spans_[last_].from && secs < spans_[last_].to) return spans_[last_].day;
  for (std::size_t i = 0; i < spans_.size(); ++i) {
    if (secs >= spans_[i].from && secs < spans_[i].to) {
      last_ = i;
      return spans_[i].day;
    }
  }
  std::tm tm{};
  if (!local_time(secs, tm)) return std::nullopt;
  auto day = day_text(tm);
  if (!day) return std::nullopt;
  // The day from its local midnight on, if its first and last second have
  // the date and offset of this one: no change of the clock within it. A day
  // the clock changes in keeps only this second.
  std::int64_t from = secs - (static_cast<std::int64_t>(tm.tm_hour) * 3600 + tm.tm_min * 60 + tm.tm_sec);
  // At 14:30:15 the clock is 52215 seconds into the day, so `from` is secs - 52215 and `to` lies
  // 86400 later. `to` is already the next day, which is why the test below looks at to - 1.
  std::int64_t to = from + 86400;
  std::tm first{}, last{};
  if (!(from <= secs && secs < to && local_time(from, first) && local_time(to - 1, last) &&
        same_day_and_offset(first, tm) && same_day_and_offset(last, tm))) {
    from = secs;
    to = secs + 1;
  }
  // A bound keeps the look-ups short whatever the times are.
  if (spans_.size() >= 512) spans_.clear();
  spans_.push_back({from, to, *day});
  // Set after the push, so it is also right when spans_ was just cleared and the new span sits at
  // index 0.
  last_ = spans_.size() - 1;
  return day;
}

std::int64_t read_i64(const nlohmann::json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return 0;
  return detail::read_i64(NlohmannView(object), keys);
}

// A key holding something other than an object does not end the search; the second key may still
// answer. The pointer leads into `object`, so it is good only while that value lives unchanged.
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

// Line breaks become spaces before trimming, so breaks at the ends go too. 45 scalar values stay
// whole; 46 are cut to 45 and three dots. Counting scalar values instead of bytes never splits a
// multi-byte character.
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

// Counts added and removed lines alike, so a replaced line counts twice: "--- a/x", "+++ b/x",
// "-old", "+new" gives 2. Context lines and lines that start with other marks add nothing.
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
      // The text ends here, either because the patch is empty or because its last line had a line
      // break.
      if (end == patch.size()) break;
      continue;
    }
    // Three marks count as a file header only with a space or tab after them. "+++i;" is the added
    // line "++i;" and is counted.
    auto header = [&](char c) {
      return line.size() >= 4 && line[0] == c && line[1] == c && line[2] == c && (line[3] == ' ' || line[3] == '\t');
    };
    if (line[0] == '+' && !header('+')) ++count;
    if (line[0] == '-' && !header('-')) ++count;
    if (end == patch.size()) break;
  }
  return count;
}

// One of the phrases anywhere in the text is enough, in any ASCII case.
bool contains_apply_patch_success_marker(std::string_view text) {
  auto lower = core::ascii_lower(text);
  return lower.find("success. updated the following files:") != std::string::npos ||
         lower.find("process exited with code 0") != std::string::npos ||
         lower.find("exit code: 0") != std::string::npos;
}

// Unlike parse_i64_text this gives none for unusable text, because 0 would mean success: "abc"
// must not turn into a passed run. "+0" gives 0 and "+-1" gives none.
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

// The failure phrase is looked for in the whole raw output first, so it outweighs a zero exit code
// or a success phrase found later. Text that is not JSON is judged by its phrases alone; JSON that
// is not an object counts as no success.
bool is_successful_apply_patch_output(std::string_view output) {
  auto trimmed = unicode::trim(output);
  if (trimmed.empty()) return false;
  if (core::ascii_lower(trimmed).find("verification failed") != std::string::npos) return false;
  auto parsed = types::parse_json_text(trimmed);
  if (!parsed) return contains_apply_patch_success_marker(trimmed);
  const nlohmann::json& value = *parsed;
  if (!value.is_object()) return false;
  std::optional<std::int64_t> code;
  // Within "metadata" an "exit_code" that is present hides "exitCode", even if its value is
  // unusable. The top-level "exitCode" is read only when no code came out of here.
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
  // Only a zero code settles the answer at this point. Otherwise the text drawn from "output"
  // decides, and without that member the result is false.
  if (code && *code == 0) return true;
  auto out = value.find("output");
  if (out == value.end()) return false;
  return contains_apply_patch_success_marker(extract_tool_output_text(*out));
}

// Takes the last run of digits before the first place the keyword occurs: in "3 files changed, 12
// insertions(+)" the keyword "insertion" gives 12. Only the text is lowered, so the keyword has to
// be passed in lower case. A number past 64 bits gives none.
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

// The number must be the first thing after the first bar, blanks aside. "a.png | Bin 0 -> 10
// bytes" gives none, as does a line with nothing before the bar.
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

// Only builds the path; whether the folder exists is not tested here.
std::optional<fs::path> claude_projects_dir() {
  auto home = claude_home::resolve_effective_claude_home();
  if (!home) return std::nullopt;
  return *home / "projects";
}

std::string path_text(const fs::path& path) { return unicode::to_valid_utf8(path.native()); }

// The view points into the path's own text, so the path must outlive it. As with filename(),
// "/a/b/" gives an empty name.
std::string_view file_name_of(const fs::path& path) {
  std::string_view text = path.native();
  auto slash = text.rfind('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

// Takes off the last extension only: "a.tar.gz" gives "a.tar".
std::string file_stem(const fs::path& path) {
  std::string_view name = file_name_of(path);
  // Without this, the last dot of ".." would be taken for the start of an extension and leave ".".
  if (name == "." || name == "..") return std::string(name);
  auto dot = name.rfind('.');
  // A leading dot starts a hidden file's name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

// A folder that ends in a slash, such as "/", gets no second one. SeenPaths compares path texts,
// so a doubled slash would make one file look like two.
fs::path child_path(const fs::path& folder, std::string_view name) {
  const std::string& text = folder.native();
  std::string path;
  path.reserve(text.size() + 1 + name.size());
  path = text;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
  return fs::path(std::move(path));
}

namespace {

// ".jsonl" alone is a hidden file's name, not an extension.
bool is_jsonl_name(std::string_view name) { return name.size() > 6 && name.ends_with(".jsonl"); }

// A folder is marked by device and inode before its entries are followed, so a link back to a
// parent folder stops there instead of looping. A folder that cannot be listed adds nothing.
void collect_jsonl_walk(const fs::path& folder, std::vector<fs::path>& out, SeenPaths& seen,
                        std::set<std::pair<dev_t, ino_t>>& visited) {
  auto listing = list_folder(folder);
  if (!listing || !visited.emplace(listing->device, listing->inode).second) return;
  for (const auto& entry : listing->entries) {
    bool jsonl = is_jsonl_name(entry.name);
    // Drops what can be neither a folder nor a wanted file before a path is built or stat is
    // called.
    if (entry.type != DT_DIR && entry.type != DT_LNK && entry.type != DT_UNKNOWN && !jsonl) continue;
    fs::path path = folder / entry.name;
    bool is_folder = entry.type == DT_DIR;
    if (entry.type == DT_LNK || entry.type == DT_UNKNOWN) {
      // stat follows links, so a link to a folder is entered and a link to a file is judged by the
      // link's own name. A dangling link fails here and is skipped.
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) continue;
      is_folder = S_ISDIR(st.st_mode);
    }
    if (is_folder) {
      collect_jsonl_walk(path, out, seen, visited);
    } else if (jsonl) {
      // Compares path texts, not inodes: two names for one file are both kept.
      if (seen.insert(path.native()).second) out.push_back(std::move(path));
    }
  }
}

// One folder of a walk done a level at a time: its listing and, in listing
// order, the files it holds and the folders below it.
struct LevelFolder {
  fs::path path;
  std::shared_ptr<const FolderListing> listing;
  struct Item {
    bool folder = false;
    std::size_t index = 0;  // into files, or (after the level) into the walk's folders
  };
  // Files and folders share this one list because the two vectors below would lose their order
  // relative to each other.
  std::vector<Item> items;
  std::vector<fs::path> files;
  std::vector<fs::path> subfolders;
};

// Enters each folder at its place among the files, which restores depth-first order after the
// listing by levels. Paths are moved out of `files`, so a tree can be appended only once.
void append_walked(std::vector<LevelFolder>& folders, std::size_t at, std::vector<fs::path>& out, SeenPaths& seen) {
  auto& folder = folders[at];
  for (const auto& item : folder.items) {
    if (item.folder) {
      append_walked(folders, item.index, out, seen);
    } else if (auto& path = folder.files[item.index]; seen.insert(path.native()).second) {
      out.push_back(std::move(path));
    }
  }
}

// The walk of collect_jsonl_walk with each level's folders listed side by
// side (a Codex home holds a folder per day). False, having added nothing,
// when the tree needs the walk one folder at a time: an entry that may be a
// link, or a folder reached twice.
bool collect_jsonl_by_levels(const fs::path& root, std::vector<fs::path>& out, SeenPaths& seen) {
  std::vector<LevelFolder> folders(1);
  folders[0].path = root;
  std::size_t level_begin = 0;
  std::atomic<bool> irregular{false};
  while (level_begin < folders.size()) {
    std::size_t level_end = folders.size();
    // Each worker writes to its own folder alone. `folders` must not grow meanwhile, since that
    // would move the elements the workers refer to; the next level is therefore added after the
    // loop.
    parallel_for(level_end - level_begin, [&](std::size_t k) {
      auto& folder = folders[level_begin + k];
      folder.listing = list_folder(folder.path);
      if (!folder.listing) return;
      for (const auto& entry : folder.listing->entries) {
        if (entry.type == DT_LNK || entry.type == DT_UNKNOWN) {
          irregular = true;
          return;
        }
        if (entry.type == DT_DIR) {
          folder.items.push_back({.folder = true, .index = folder.subfolders.size()});
          folder.subfolders.push_back(child_path(folder.path, entry.name));
        } else if (is_jsonl_name(entry.name)) {
          folder.items.push_back({.folder = false, .index = folder.files.size()});
          folder.files.push_back(child_path(folder.path, entry.name));
        }
      }
    });
    if (irregular) return false;
    for (std::size_t i = level_begin; i < level_end; ++i) {
      for (auto& item : folders[i].items) {
        if (!item.folder) continue;
        LevelFolder below;
        below.path = std::move(folders[i].subfolders[item.index]);
        // Until now the index pointed into `subfolders`; from here on it is the place in
        // `folders`, where append_walked looks. The size is read before the push because it is the
        // index the new folder will get.
        item.index = folders.size();
        folders.push_back(std::move(below));
      }
    }
    level_begin = level_end;
  }
  std::set<std::pair<dev_t, ino_t>> visited;
  // Has to come before append_walked: once paths are in `seen`, the second walk would skip them as
  // duplicates.
  for (const auto& folder : folders) {
    if (folder.listing && !visited.emplace(folder.listing->device, folder.listing->inode).second) return false;
  }
  append_walked(folders, 0, out, seen);
  return true;
}

}  // namespace

// `visited` is new for each call, so a later call may enter the same folder again; `seen` is what
// keeps its files from being added twice.
void collect_jsonl_files(const fs::path& folder, std::vector<fs::path>& out, SeenPaths& seen) {
  if (collect_jsonl_by_levels(folder, out, seen)) return;
  std::set<std::pair<dev_t, ino_t>> visited;
  collect_jsonl_walk(folder, out, seen, visited);
}

}  // namespace tolvex::local_usage
