/*
 * Stores memories as JSON arrays in day files, split into numbered shards, with a folder for each
 * workspace below the memory root. Readers walk a folder in date and shard order without locks and
 * can rely on files being replaced whole. The day file changers, update_date_file and
 * append_record, lock the file, read it, change it in memory and write it back. Array elements
 * that do not parse as records travel along as raw text in DayFile::kept, so a rewrite does not
 * lose them. ensure_migrated splits the older single file into day files and should run before the
 * folders are used.
 */
#include "project_memory/store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/log.h"
#include "core/unicode.h"
#include "storage/file_read.h"
#include "storage/json_store.h"
#include "types/json_io.h"

namespace tolvex::project_memory {

namespace {

// Owner read and write only, matching the 0700 folders made by ensure_private_dir.
constexpr core::ReplaceOptions kPrivateFile{.new_file_mode = 0600, .force_mode = true};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "YYYY-MM-DD" by shape; the values are not checked.
bool is_date_shape(std::string_view s) {
  if (s.size() != 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    if (i == 4 || i == 7) {
      if (s[i] != '-') return false;
    } else if (!is_digit(s[i])) {
      return false;
    }
  }
  return true;
}

// The shard of a date file name, whatever its date: 0, 1 to 999, or none.
std::optional<int> shard_of(std::string_view name) {
  // 15 is the shortest possible name: 10 characters of date and 5 of ".json".
  if (!unicode::is_valid_utf8(name) || name.size() < 15 || !is_date_shape(name.substr(0, 10))) return std::nullopt;
  auto rest = name.substr(10);
  if (rest == ".json") return 0;
  // The other form is a dot, three digits and ".json", 9 characters in all: "2024-05-01.007.json"
  // is shard 7.
  if (rest.size() != 9 || rest[0] != '.' || !rest.ends_with(".json")) return std::nullopt;
  if (!is_digit(rest[1]) || !is_digit(rest[2]) || !is_digit(rest[3])) return std::nullopt;
  int n = (rest[1] - '0') * 100 + (rest[2] - '0') * 10 + (rest[3] - '0');
  // ".000.json" is refused because shard 0 is the bare name; otherwise two files could claim the
  // same index.
  if (n < 1) return std::nullopt;
  return n;
}

std::string fs_error(const std::error_code& ec) { return ec.message(); }

// Entries of a folder; an absent folder lists as empty.
Result<std::vector<fs::directory_entry>> list_folder(const fs::path& folder) {
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return out;
  // The error_code forms are used here and in increment so that a failure becomes an Err instead
  // of an exception.
  fs::directory_iterator it(folder, ec), end;
  if (ec) return Err(fs_error(ec));
  for (; it != end; it.increment(ec)) {
    if (ec) return Err(fs_error(ec));
    out.push_back(*it);
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops before its own
  // check and the error has to be caught here.
  if (ec) return Err(fs_error(ec));
  return out;
}

// The top-level elements of a JSON array text that is known to parse.
std::vector<std::string_view> array_elements(std::string_view text) {
  std::vector<std::string_view> out;
  // Relies on the caller having checked that the text is an array: the first bracket is then the
  // array's own.
  std::size_t i = text.find('[');
  if (i == std::string_view::npos) return out;
  ++i;
  int depth = 0;
  bool in_string = false;
  // npos means that no element is open, so an empty array adds nothing.
  std::size_t start = std::string_view::npos;
  auto finish = [&](std::size_t end) {
    if (start == std::string_view::npos) return;
    auto element = text.substr(start, end - start);
    while (!element.empty() && std::strchr(" \t\r\n", element.back())) element.remove_suffix(1);
    out.push_back(element);
    start = std::string_view::npos;
  };
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Skips the escaped character, so that \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    // Separators count only outside nested values. [1, {"a":[2,3]}] gives 1 and {"a":[2,3]}, since
    // the inner comma is met at depth 2.
    if (depth == 0 && (c == ',' || c == ']')) {
      finish(i);
      if (c == ']') break;
      continue;
    }
    if (start == std::string_view::npos) start = i;
    if (c == '"') in_string = true;
    else if (c == '{' || c == '[') ++depth;
    else if (c == '}' || c == ']') --depth;
  }
  return out;
}

// Shifts a record's later lines to sit inside the array. JSON strings hold no raw line breaks, so
// the added spaces fall between tokens and change no value.
void indent_into(std::string& out, std::string_view text) {
  for (char c : text) {
    out += c;
    if (c == '\n') out += "  ";
  }
}

}  // namespace

// ---- names ----

Result<std::string> workspace_id8(std::string_view workspace_id) {
  // Counts bytes, then steps back to the start of a character. With six letters followed by a
  // three-byte character, byte 8 is a continuation byte, so the cut moves from 8 to 6.
  std::size_t n = std::min<std::size_t>(workspace_id.size(), 8);
  // Never cut a character in two.
  while (n > 0 && n < workspace_id.size() && (static_cast<unsigned char>(workspace_id[n]) & 0xC0) == 0x80) --n;
  std::string id8(workspace_id.substr(0, n));
  // The result becomes part of a folder name, so path separators and control characters are
  // refused. A leading dash is refused too: folder "a---b" of id "-b" would also end in "--b", the
  // suffix of id "b".
  bool plain = !id8.empty() && id8 != "." && id8 != ".." && id8.front() != '-' &&
               std::ranges::none_of(id8, [](char c) {
                 auto u = static_cast<unsigned char>(c);
                 return c == '/' || c == '\\' || u < 0x20 || u == 0x7F;
               });
  if (!plain) return Err("invalid workspace id");
  return id8;
}

std::string slugify_workspace_name(const std::optional<std::string>& name) {
  if (!name) return "unnamed";
  std::string mapped;
  for (char c : unicode::to_lower(*name)) {
    auto u = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '_') {
      mapped += c;
    } else if (c == ' ' || c == '/' || c == '\\') {
      mapped += '-';
    } else if (u < 0x80 || (u & 0xC0) != 0x80) {
      mapped += '_';  // one per character: continuation bytes add nothing
    }
  }
  std::string slug;
  std::size_t pos = 0;
  // Runs of dashes and underscores shrink to one dash, and those at the ends vanish: "My App/v2_ß"
  // maps to "my-app-v2__" and ends as "my-app-v2".
  while (pos <= mapped.size()) {
    auto end = mapped.find_first_of("-_", pos);
    if (end == std::string::npos) end = mapped.size();
    if (end > pos) {
      if (!slug.empty()) slug += '-';
      slug.append(mapped, pos, end - pos);
    }
    pos = end + 1;
  }
  // The slug is plain ASCII by now, so cutting at 50 bytes cannot split a character.
  if (slug.size() > 50) slug.resize(50);
  return slug.empty() ? "unnamed" : slug;
}

std::optional<std::string> utc_date(std::int64_t ms) {
  using namespace std::chrono;
  // Rounds down, not towards zero, so -1 falls on 1969-12-31 and not on 1970-01-01.
  auto days = floor<std::chrono::days>(sys_time<milliseconds>(milliseconds(ms)));
  year_month_day ymd(days);
  int y = static_cast<int>(ymd.year());
  // Other years would not fit the four digits that the file name shape demands.
  if (!ymd.ok() || y < 0 || y > 9999) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}", y, static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

std::string today_str(std::int64_t now_ms) { return utc_date(now_ms).value_or("1970-01-01"); }

bool is_memory_date_file(std::string_view file_name) { return shard_of(file_name).has_value(); }

std::optional<int> date_file_shard_index(std::string_view file_name, std::string_view date) {
  // Demanding the full 10 characters stops a shorter prefix such as "2024-05" from matching a
  // whole month.
  if (!file_name.starts_with(date) || date.size() != 10) return std::nullopt;
  return shard_of(file_name);
}

fs::path date_shard_file_path(const fs::path& folder, std::string_view date, int index) {
  if (index == 0) return folder / fmt::format("{}.json", date);
  // Three digits are what shard_of reads back, so index must stay within 0 to 999.
  return folder / fmt::format("{}.{:03}.json", date, index);
}

// ---- folders ----

fs::path memory_root(const fs::path& home) { return home / "project-memory"; }

// Computes a path and creates nothing. The path changes with the workspace name, so look for an
// existing folder with resolve_workspace_dir first.
Result<fs::path> workspace_dir_path(const fs::path& root, std::string_view workspace_id,
                                    const std::optional<std::string>& workspace_name) {
  auto id8 = TRY(workspace_id8(workspace_id));
  return root / (slugify_workspace_name(workspace_name) + "--" + id8);
}

// Matches on the id suffix alone, so a renamed workspace still finds its old folder. An empty
// optional means no folder yet; Err means a bad id or a failed listing.
Result<std::optional<fs::path>> resolve_workspace_dir(const fs::path& root, std::string_view workspace_id) {
  auto suffix = "--" + TRY(workspace_id8(workspace_id));
  std::optional<std::string> best;
  for (const auto& entry : TRY(list_folder(root))) {
    auto name = entry.path().filename().string();
    std::error_code ec;
    if (!name.ends_with(suffix) || !unicode::is_valid_utf8(name) || !fs::is_directory(entry.path(), ec)) continue;
    // The smallest name wins, so that the answer does not depend on the order in which the system
    // lists folders.
    if (!best || name < *best) best = name;
  }
  if (!best) return std::optional<fs::path>();
  return std::optional<fs::path>(root / *best);
}

Result<std::vector<fs::path>> list_date_files(const fs::path& folder) {
  std::vector<std::pair<std::pair<std::string, int>, fs::path>> found;
  for (const auto& entry : TRY(list_folder(folder))) {
    auto name = entry.path().filename().string();
    if (auto shard = shard_of(name)) found.push_back({{name.substr(0, 10), *shard}, entry.path()});
  }
  // Sorts by date and shard number, not by file name: as text, ".001.json" would come before
  // ".json" and put shard 1 ahead of shard 0.
  std::ranges::sort(found, {}, [](const auto& f) { return f.first; });
  std::vector<fs::path> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

Status ensure_private_dir(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return {};
  if (folder.has_parent_path() && !fs::is_directory(folder.parent_path(), ec)) {
    // The memory root below the home folder is private too.
    if (folder.parent_path().filename() == "project-memory") TRY(ensure_private_dir(folder.parent_path()));
    else {
      // Other missing parents get the default permissions; the private mode is for the memory
      // folders.
      fs::create_directories(folder.parent_path(), ec);
      if (ec) return Err(fs_error(ec));
    }
  }
  // EEXIST is accepted because another process may create the folder after the check above.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return OsErr(errno, std::strerror(errno));
  return {};
}

// ---- day files ----

void DayFile::erase(std::size_t index) {
  // A kept text's number says how many items stand before it, so those past the erased item move
  // down by one. With items A, B, C and a text at 2, erasing A puts it at 1, still between B and
  // C. The index must be below items.size().
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
  for (auto& [at, text] : kept)
    if (at > index) --at;
}

Result<DayFile> read_date_file(const fs::path& path) {
  DayFile file;
  auto text = TRY(storage::read_utf8_file_if_present(path));
  // An absent or blank file reads as an empty day, not as an error.
  if (!text || unicode::trim(*text).empty()) return file;
  // The usual case: all elements parse and kept stays empty.
  auto whole = types::record_from_json_text<std::vector<ProjectMemoryItem>>(*text);
  if (whole) {
    file.items = std::move(*whole);
    return file;
  }
  // One refused record must not hide the others: read element by element,
  // once the text is known to be one JSON array.
  auto parsed = TRY(types::parse_json_text(*text));
  // Valid JSON that is not an array fails with the first error, since there are no elements to
  // rescue.
  if (!parsed.is_array()) return Err(std::move(whole.error()));
  for (auto element : array_elements(*text)) {
    auto item = types::record_from_json_text<ProjectMemoryItem>(element);
    if (item) {
      file.items.push_back(std::move(*item));
      continue;
    }
    if (!file.first_error) file.first_error = item.error();
    // Remembers the place by the number of items accepted so far: good, bad, good gives two items
    // and one kept text at 1.
    file.kept.emplace_back(file.items.size(), std::string(element));
  }
  return file;
}

std::string day_file_text(const DayFile& file) {
  if (file.kept.empty()) return types::to_file_form(std::span<const ProjectMemoryItem>(file.items));
  if (file.items.empty() && file.kept.empty()) return "[]";
  std::string out = "[";
  bool first = true;
  auto element = [&](auto&& write) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    write();
  };
  std::size_t k = 0;
  // Runs one past the last item so that kept texts standing at the end are written too. Items A
  // and B with a text at 1 come out as A, text, B.
  for (std::size_t i = 0; i <= file.items.size(); ++i) {
    // Relies on kept being in rising order, as read_date_file builds it, so k just moves forward.
    // The text goes out unchanged.
    for (; k < file.kept.size() && file.kept[k].first <= i; ++k) element([&] { out += file.kept[k].second; });
    if (i < file.items.size()) element([&] { indent_into(out, types::to_file_form(file.items[i])); });
  }
  out += "\n]";
  return out;
}

// Takes no lock itself. A caller that read the file first must hold its lock from that read until
// this returns, or another writer's change could be overwritten.
Status write_date_file(const fs::path& path, const DayFile& file) {
  TRY(ensure_private_dir(path.parent_path()));
  return core::replace_file_atomically(path, day_file_text(file), kPrivateFile);
}

Status update_date_file(const fs::path& path, const std::function<Result<bool>(DayFile&)>& fn) {
  TRY(ensure_private_dir(path.parent_path()));
  // Locked before the read, so that the change is made to the newest content.
  auto lock = TRY(storage::acquire_storage_lock(path));
  auto file = TRY(read_date_file(path));
  // fn answers false when it changed nothing, which skips the write; an Err from it also leaves
  // the file as it was.
  if (TRY(fn(file))) TRY(write_date_file(path, file));
  return {};
}

Result<fs::path> date_file_path_for_append(const fs::path& folder, std::string_view date, std::uintmax_t limit) {
  // Looks for the highest shard, so gaps are not filled: with shards 0 and 2 present, the answer
  // is 2, or 3 once shard 2 has reached the limit. The limit is compared with the size before the
  // append, so a file can end up above it.
  int highest = -1;
  for (const auto& entry : TRY(list_folder(folder)))
    if (auto index = date_file_shard_index(entry.path().filename().string(), date)) highest = std::max(highest, *index);
  if (highest < 0) return date_shard_file_path(folder, date, 0);
  auto path = date_shard_file_path(folder, date, highest);
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) return Err(fs_error(ec));
  // Past shard 999 a name would no longer be read back: the last shard grows.
  if (size >= limit && highest < kMaxShard) return date_shard_file_path(folder, date, highest + 1);
  return path;
}

// The date must have the "YYYY-MM-DD" shape, because the shard number is read back from the file
// name below.
Status append_record(const fs::path& folder, std::string_view date, const ProjectMemoryItem& item,
                     std::uintmax_t limit) {
  TRY(ensure_private_dir(folder));
  auto target = TRY(date_file_path_for_append(folder, date, limit));
  for (;;) {
    // The lock belongs to one pass of the loop and goes out of scope before the next shard is
    // locked.
    auto lock = TRY(storage::acquire_storage_lock(target));
    // Another process may have filled this shard meanwhile.
    auto now_target = TRY(date_file_path_for_append(folder, date, limit));
    // Moves forward only. After a damaged shard has been passed, the lookup can still name that
    // shard, and going back to it would loop forever.
    if (now_target != target && shard_of(now_target.filename().string()) > shard_of(target.filename().string())) {
      target = std::move(now_target);
      continue;
    }
    // The error is not returned at once, since an unreadable shard is handled like one with kept
    // texts.
    auto file = read_date_file(target);
    // A damaged shard is left as it is for repair; new records go on in the next.
    if (!file || !file->kept.empty()) {
      int index = *shard_of(target.filename().string());
      // first_error is set whenever kept has an entry, so it can be read here.
      std::string why = file ? *file->first_error : file.error();
      // No later name exists, so the append fails instead of touching the damaged file.
      if (index >= kMaxShard) return Err(std::move(why));
      log::warn("project memory: appending past damaged file \"{}\": {}", target.string(), why);
      target = date_shard_file_path(folder, date, index + 1);
      continue;
    }
    file->items.push_back(item);
    return write_date_file(target, *file);
  }
}

// ---- scans ----

namespace {

// Calls fn(path, file) for each readable day file until it answers true.
Status scan_day_files(const fs::path& folder, const std::function<bool(const fs::path&, DayFile&)>& fn) {
  for (const auto& path : TRY(list_date_files(folder))) {
    auto file = read_date_file(path);
    // One bad file must not hide the rest of the workspace, so it is logged and skipped. The scan
    // itself fails only when the folder cannot be listed.
    if (!file) {
      log::warn("Skipping unreadable project memory file \"{}\": {}", path.string(), file.error());
      continue;
    }
    if (fn(path, *file)) break;
  }
  return {};
}

}  // namespace

// Returns deleted records and those of other workspaces in the folder as well; callers have to
// filter. Kept texts are left out.
Result<std::vector<ProjectMemoryItem>> read_workspace_memories(const fs::path& folder) {
  std::vector<ProjectMemoryItem> out;
  TRY(scan_day_files(folder, [&](const fs::path&, DayFile& file) {
    if (out.empty()) out = std::move(file.items);
    else std::ranges::move(file.items, std::back_inserter(out));
    return false;
  }));
  return out;
}

// Gives the file, not the record. The scan holds no lock, so look the record up again inside
// update_date_file before changing it. Deleted records match too.
Result<std::optional<fs::path>> find_memory_in_workspace(const fs::path& folder, std::string_view workspace_id,
                                                         std::string_view memory_id) {
  std::optional<fs::path> found;
  TRY(scan_day_files(folder, [&](const fs::path& path, DayFile& file) {
    if (std::ranges::any_of(file.items, [&](const auto& r) { return r.id == memory_id && r.workspace_id == workspace_id; }))
      found = path;
    return found.has_value();
  }));
  return found;
}

std::optional<std::size_t> find_turn_in(const DayFile& file, std::string_view workspace_id,
                                        std::string_view thread_id, std::string_view turn_id) {
  for (std::size_t i = 0; i < file.items.size(); ++i) {
    const auto& r = file.items[i];
    // An absent thread or turn id equals no text, not even an empty one, so such records do not
    // match.
    if (r.workspace_id == workspace_id && r.live() && r.thread_id == thread_id && r.turn_id == turn_id) return i;
  }
  return std::nullopt;
}

Result<std::optional<fs::path>> find_turn_memory_in_workspace(const fs::path& folder, std::string_view workspace_id,
                                                              std::string_view thread_id, std::string_view turn_id) {
  std::optional<fs::path> found;
  TRY(scan_day_files(folder, [&](const fs::path& path, DayFile& file) {
    if (find_turn_in(file, workspace_id, thread_id, turn_id)) found = path;
    return found.has_value();
  }));
  return found;
}

// ---- settings ----

Result<ProjectMemorySettings> read_settings(const fs::path& root) {
  auto text = TRY(storage::read_utf8_file_if_present(root / "settings.json"));
  if (!text) return ProjectMemorySettings{};
  // Settings that do not parse are reported as an error and are not replaced by defaults.
  return types::record_from_json_text<ProjectMemorySettings>(*text);
}

// Replaces the whole settings file, so pass complete settings, not just the changed ones.
Status write_settings(const fs::path& root, const ProjectMemorySettings& settings) {
  TRY(ensure_private_dir(root));
  auto path = root / "settings.json";
  auto lock = TRY(storage::acquire_storage_lock(path));
  return core::replace_file_atomically(path, types::to_file_form(settings), kPrivateFile);
}

// ---- migration ----

namespace {

Status migrate_legacy_flat_file(const fs::path& root, const fs::path& legacy, std::int64_t now_ms) {
  auto backup = root / "memories.json.bak";
  auto text = TRY(storage::read_utf8_file_if_present(legacy));
  // This read happens under the lock taken in ensure_migrated, so a second process that waited
  // there ends here.
  if (!text) return {};  // another process finished it
  auto rename_to_backup = [&]() -> Status {
    std::error_code ec;
    fs::rename(legacy, backup, ec);
    if (ec) return Err(fs_error(ec));
    return {};
  };
  if (unicode::trim(*text).empty()) return rename_to_backup();
  auto legacy_file = TRY(read_date_file(legacy));
  auto records = std::move(legacy_file.items);
  // Refused records stay in the backup, which keeps the old file whole; say
  // how many did not move.
  if (!legacy_file.kept.empty())
    log::warn("[project-memory] {} legacy record(s) of {} could not be read and were not migrated (kept in {}): {}",
              legacy_file.kept.size(), legacy.string(), backup.string(), legacy_file.first_error.value_or(""));

  // By workspace only: a workspace renamed over time keeps one folder.
  std::map<std::string, std::vector<const ProjectMemoryItem*>> by_workspace;
  // The groups hold pointers into records, which must not grow or shrink from here on.
  for (const auto& r : records) by_workspace[r.workspace_id].push_back(&r);
  for (const auto& [workspace_id, group] : by_workspace) {
    // An existing folder is reused, so a repeated run does not create a second one under another
    // name.
    auto folder = TRY(resolve_workspace_dir(root, workspace_id));
    if (!folder) {
      // Takes the name from the latest record that has one: unnamed at 9, "Old" at 1 and "New" at
      // 5 give "New". If none has a name, the folder is called "unnamed".
      const ProjectMemoryItem* newest = group.front();
      for (const auto* r : group)
        if (r->workspace_name && (!newest->workspace_name || r->created_at >= newest->created_at)) newest = r;
      folder = TRY(workspace_dir_path(root, workspace_id, newest->workspace_name));
    }
    std::map<std::string, std::vector<const ProjectMemoryItem*>> by_date;
    // Files by UTC creation day; a time outside years 0 to 9999 goes under today.
    for (const auto* r : group) by_date[utc_date(r->created_at).value_or(today_str(now_ms))].push_back(r);
    for (const auto& [date, dated] : by_date) {
      TRY(update_date_file(date_shard_file_path(*folder, date, 0), [&](DayFile& file) -> Result<bool> {
        // Ids already in the file are skipped, so a run that follows an interrupted one adds just
        // what is missing.
        std::set<std::string> ids;
        for (const auto& r : file.items) ids.insert(r.id);
        bool changed = false;
        for (const auto* r : dated)
          if (ids.insert(r->id).second) {
            file.items.push_back(*r);
            changed = true;
          }
        return changed;
      }));
    }
  }

  // Verify per workspace before the old file goes.
  std::size_t found = 0;
  bool short_of_one = false;
  for (const auto& [workspace_id, group] : by_workspace) {
    // Stays 0 when the folder cannot be found or read, which makes the check fail and keeps the
    // old file.
    std::size_t here = 0;
    auto folder = resolve_workspace_dir(root, workspace_id);
    if (folder && *folder) {
      auto items = read_workspace_memories(**folder);
      if (items)
        here = static_cast<std::size_t>(
            std::ranges::count_if(*items, [&](const auto& r) { return r.workspace_id == workspace_id; }));
    }
    // Capped for each workspace so that a surplus in one cannot hide a gap in another: groups of 3
    // and 2 with 5 and 1 on disk count as 4, not 6.
    found += std::min(here, group.size());
    if (here < group.size()) short_of_one = true;
  }
  if (short_of_one)
    return Errf("Migration verification failed: expected >= {} items, found {}", records.size(), found);
  return rename_to_backup();
}

}  // namespace

Status ensure_migrated(const fs::path& root, std::int64_t now_ms) {
  auto legacy = root / "memories.json";
  // A quick exit without a lock for the normal case, since the old file is renamed once its
  // records have moved.
  if (!storage::path_exists(legacy)) return {};
  auto lock = TRY(storage::acquire_storage_lock(legacy));
  return migrate_legacy_flat_file(root, legacy, now_ms);
}

// One mutex for the whole process, created on the first call even when threads race to it. The
// functions above do not lock it, so a caller may hold it while using them.
std::mutex& file_gate() {
  static std::mutex gate;
  return gate;
}

}  // namespace tolvex::project_memory
