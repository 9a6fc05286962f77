#pragma once
// What the project memory keeps on disk, under "project-memory" in the
// application's home folder: "settings.json", one folder per workspace
// ("{slug}--{id8}", 0700) of day files ("YYYY-MM-DD.json", then shards
// "YYYY-MM-DD.001.json" ... ".999.json", 0600), and the older single file
// "memories.json", migrated once.
//
// Commands of this process run one at a time (with_file_lock); every
// read-modify-write of a file also holds that file's lock file and re-reads
// the file under it, so a second process cannot lose a change either.
//
//   TRY(with_file_lock([&]() -> Status { ... }));
//   TRY(append_record(folder, today_str(now), item));

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "project_memory/model.h"

namespace tolvex::project_memory {

namespace fs = std::filesystem;

inline constexpr std::uintmax_t kShardLimitBytes = 2 * 1024 * 1024;
inline constexpr int kMaxShard = 999;

// ---- names ----

// The first eight bytes of the id (cut back to a whole character), refused
// unless it is one plain path segment: "invalid workspace id".
Result<std::string> workspace_id8(std::string_view workspace_id);
std::string slugify_workspace_name(const std::optional<std::string>& name);
// "YYYY-MM-DD" in UTC; none outside the years 0 to 9999.
std::optional<std::string> utc_date(std::int64_t ms);
std::string today_str(std::int64_t now_ms);
bool is_memory_date_file(std::string_view file_name);
// 0 for "{date}.json", n for "{date}.{nnn}.json" with n from 1 to 999.
std::optional<int> date_file_shard_index(std::string_view file_name, std::string_view date);
fs::path date_shard_file_path(const fs::path& folder, std::string_view date, int index);

// ---- folders ----

fs::path memory_root(const fs::path& home);
Result<fs::path> workspace_dir_path(const fs::path& root, std::string_view workspace_id,
                                    const std::optional<std::string>& workspace_name);
// The first folder, by name, ending in "--{id8}"; none when there is none.
Result<std::optional<fs::path>> resolve_workspace_dir(const fs::path& root, std::string_view workspace_id);
// The day files of a folder, by date and then shard; empty when it is missing.
Result<std::vector<fs::path>> list_date_files(const fs::path& folder);

// ---- day files ----

// The records of one day file. An element that the record reader refuses is
// kept as it was written (and skipped by every answer), so that rewriting the
// file for another record never loses it.
struct DayFile {
  std::vector<ProjectMemoryItem> items;
  // Refused elements as written, each with the index in `items` it precedes.
  std::vector<std::pair<std::size_t, std::string>> kept;
  std::optional<std::string> first_error;  // the reader's text for the first refused element

  void erase(std::size_t index);
};

// An absent file reads as empty. Error: the file cannot be read, or is not a
// JSON array (such a file is never rewritten).
Result<DayFile> read_date_file(const fs::path& path);
std::string day_file_text(const DayFile& file);
// Atomic, 0600, in a 0700 folder.
Status write_date_file(const fs::path& path, const DayFile& file);

// Reads the file under its lock file, lets fn change it, and writes it back
// when fn answers true.
Status update_date_file(const fs::path& path, const std::function<Result<bool>(DayFile&)>& fn);

// The file a record of `date` goes to: the highest shard, or the next one
// once that holds `limit` bytes or more (shard 999 takes everything beyond).
Result<fs::path> date_file_path_for_append(const fs::path& folder, std::string_view date,
                                           std::uintmax_t limit = kShardLimitBytes);
// Appends under the target's lock; a shard that cannot be read, or holds a
// refused element, is passed by and left as it is.
Status append_record(const fs::path& folder, std::string_view date, const ProjectMemoryItem& item,
                     std::uintmax_t limit = kShardLimitBytes);

// ---- scans (unreadable files are logged and skipped) ----

Result<std::vector<ProjectMemoryItem>> read_workspace_memories(const fs::path& folder);
// The first day file holding a record with this id that belongs to the
// workspace (deleted records included).
Result<std::optional<fs::path>> find_memory_in_workspace(const fs::path& folder, std::string_view workspace_id,
                                                         std::string_view memory_id);
// The first day file holding the live record of this turn.
Result<std::optional<fs::path>> find_turn_memory_in_workspace(const fs::path& folder, std::string_view workspace_id,
                                                              std::string_view thread_id, std::string_view turn_id);
// Position of that record in a file's items.
std::optional<std::size_t> find_turn_in(const DayFile& file, std::string_view workspace_id,
                                        std::string_view thread_id, std::string_view turn_id);

// ---- settings and migration ----

Result<ProjectMemorySettings> read_settings(const fs::path& root);
Status write_settings(const fs::path& root, const ProjectMemorySettings& settings);
Status ensure_migrated(const fs::path& root, std::int64_t now_ms);

// Makes a folder (and the memory root above it) user-only when missing.
Status ensure_private_dir(const fs::path& folder);

// ---- the process-wide gate ----

std::mutex& file_gate();

// Runs fn while no other memory operation of the process runs. The gate is
// released however fn ends, so it never stays shut after a failure.
template <class F>
auto with_file_lock(F&& fn) -> decltype(fn()) {
  std::lock_guard lock(file_gate());
  return std::forward<F>(fn)();
}

}  // namespace tolvex::project_memory
