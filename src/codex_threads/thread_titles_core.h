#pragma once
// The titles the front end shows for Codex threads, kept outside Codex in one
// small file of the application home ("client/thread_titles.json"), keyed by
// thread id alone, shared by the desktop and the daemon.
//
//   auto title = TRY(upsert_thread_title_core(workspace_id, thread_id, "Fix the build"));

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tolvex::codex_threads {

struct ThreadTitlesStore {
  std::uint8_t version = 1;
  std::map<std::string, std::string> titles;
};

// At most this many characters (Unicode scalars) in a title.
inline constexpr std::size_t kMaxTitleChars = 80;

Result<std::filesystem::path> thread_titles_path();

// A missing or unreadable-metadata file reads as a fresh store, and so does
// an empty one; the earlier form (a bare object of titles) is accepted.
Result<ThreadTitlesStore> read_store(const std::filesystem::path& path);
// "version", then "titles", pretty; the file is replaced atomically.
Status write_store(const std::filesystem::path& path, const ThreadTitlesStore& store);

// White-space runs become one space, no space at either end, the first 80
// characters.
std::string normalize_title(std::string_view text);

// Each change holds the store's lock, reads the file afresh (or reuses the
// store this process last read or wrote, while the file's inode, size and
// time stamps are unchanged) and applies only its own change, so two writers
// (also two programs) lose neither's title; a change that changes nothing
// writes nothing. A file that does not parse is kept aside before it is
// replaced. The workspace
// id is accepted and not used: titles are keyed by thread id alone.
Result<std::string> upsert_thread_title_core(std::string_view workspace_id, std::string_view thread_id,
                                             std::string_view title);
Status rename_thread_title_core(std::string_view workspace_id, std::string_view old_thread_id,
                                std::string_view new_thread_id);
Result<std::map<std::string, std::string>> list_thread_titles_core(std::string_view workspace_id);

// The same at a given path (tests, and the cores above).
Result<std::string> upsert_thread_title_at(const std::filesystem::path& path, std::string_view thread_id,
                                           std::string_view title);
Status rename_thread_title_at(const std::filesystem::path& path, std::string_view old_thread_id,
                              std::string_view new_thread_id);
Result<std::map<std::string, std::string>> list_thread_titles_at(const std::filesystem::path& path);

}  // namespace tolvex::codex_threads
