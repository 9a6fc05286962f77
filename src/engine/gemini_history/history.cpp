/*
 * Finds, lists, opens and deletes the chat files of one workspace. The work runs through one
 * time-limited wrapper, except in load_gemini_chat_file, which reads a given path directly.
 * Listing takes one summary per file, then filters, sorts and cuts; the calls by id normalize the
 * id first and then share a single file search. Summaries and session ids sit in separate caches,
 * checked against the file's identity, so that a changed file is read again.
 */
#include "engine/gemini_history/history.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/executor.h"
#include "core/unicode.h"
#include "engine/gemini_history/chat_document.h"
#include "engine/gemini_history/chat_files.h"
#include "engine/gemini_history/chat_parsing.h"
#include "engine/gemini_history/chat_summary.h"
#include "session_logs/log_scan.h"

namespace tolvex::engine::gemini_history {

namespace fs = std::filesystem;

namespace {

// Tags that are never defined: they serve as template arguments, so that each kind of value gets a
// scan cache of its own.
struct SummaryKind;
struct SessionIdKind;

// fn on the blocking pool, given up (its result dropped) past the scan time-out;
// a blocking-pool thread runs it itself, to its end.
template <class F>
auto within_scan_timeout(F fn) -> decltype(fn()) {
  // After a time-out fn may still be running while the caller has returned. The callables passed
  // here therefore capture by value and turn each string_view into a std::string; a captured
  // reference could dangle.
  return core::run_blocking(std::move(fn), core::Deadline::after(kSessionScanTimeout.get()), kSessionScanTimedOut);
}

std::shared_ptr<const std::vector<fs::path>> workspace_chat_files(std::string_view workspace_path,
                                                                  const std::optional<std::string>& custom_home) {
  // A path without variants gives an empty list, not null, because the callers dereference the
  // result without a check.
  if (build_workspace_path_variants(workspace_path).empty()) return std::make_shared<const std::vector<fs::path>>();
  return find_chat_files_shared(resolve_gemini_base_dir(custom_home), std::string(workspace_path));
}

// The first chat file, in path order, of that session; none when no chat has
// it. Files are looked at in order until the match, each one's id read again
// only when the file changed.
std::optional<fs::path> find_session_file(std::string_view workspace_path, const std::string& session_id,
                                          const std::optional<std::string>& custom_home) {
  auto files = workspace_chat_files(workspace_path, custom_home);
  auto& cache = session_logs::scan_cache<std::string, SessionIdKind>();
  for (const auto& file : *files) {
    // The identity is taken before the read, so it can be compared with a second one afterwards. A
    // file that has none, for example because it vanished after the walk, is skipped.
    auto identity = session_logs::identify_file(file);
    if (!identity) continue;
    auto key = session_logs::cache_key(file, "");
    std::shared_ptr<const std::string> id;
    if (auto hit = cache.find(key, *identity)) {
      id = std::move(*hit);
    } else {
      // A failed read leaves id null. The null is cached as well, so an unchanged file without a
      // usable id is not parsed again on the next search.
      auto read = read_chat_session_id(file);
      if (read) id = std::make_shared<const std::string>(std::move(*read));
      // Stored only when the file has the same identity after the read as before it. Otherwise an
      // id from the new content could be filed under the old identity. The id just read still
      // counts for this search.
      if (session_logs::identify_file(file) == identity) cache.put(key, *identity, id);
    }
    if (id && *id == session_id) return file;
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<GeminiSessionSummary>> list_gemini_sessions(std::string_view workspace_path,
                                                               std::optional<std::uint32_t> limit,
                                                               const std::optional<std::string>& custom_home) {
  return within_scan_timeout(
      [workspace = std::string(workspace_path), limit, custom_home]() -> Result<std::vector<GeminiSessionSummary>> {
        auto shared_files = workspace_chat_files(workspace, custom_home);
        const auto& files = *shared_files;
        auto rows = session_logs::scan_files_cached<GeminiSessionSummary>(
            session_logs::scan_cache<GeminiSessionSummary, SummaryKind>(), files, "",
            [&](std::size_t i, const session_logs::FileIdentity& id) -> std::shared_ptr<const GeminiSessionSummary> {
              // The list needs only the summary, not the display messages. A chat that can't be
              // read, holds context only or gives no summary becomes a null row.
              auto read = read_chat_summary(files[i], id.size);
              if (!read || read->context_only || !read->summary) return nullptr;
              return std::make_shared<const GeminiSessionSummary>(std::move(*read->summary));
            });
        // Null rows must go before the sort, whose comparator dereferences both sides. The sort is
        // stable, so rows with equal updated_at keep their relative order.
        std::erase(rows, nullptr);
        // Sorted as pointers; only the rows kept are copied.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a->updated_at > b->updated_at; });
        // The min keeps resize from growing the vector with null pointers, which the copy loop
        // would dereference. With no limit, 350 rows become 200; with a limit of 50, 12 rows stay
        // 12; a limit of 0 gives an empty list.
        rows.resize(std::min<std::size_t>(rows.size(), limit.value_or(kDefaultListLimit)));
        std::vector<GeminiSessionSummary> out;
        out.reserve(rows.size());
        // The rows point to const summaries shared with the cache, so they are copied rather than
        // moved out.
        for (const auto& row : rows) out.push_back(*row);
        return out;
      });
}

std::optional<GeminiSessionLoadResult> load_gemini_chat_file(const fs::path& path, const std::string& session_id) {
  auto document = read_chat_document(path);
  if (!document || !document->is_object()) return std::nullopt;
  auto id = document->find("sessionId");
  // The id is checked again because the file may have been replaced since its path was found. Only
  // the file's id is trimmed here; session_id is compared as given, so callers pass it already
  // normalized.
  if (id == document->end() || !id->is_string() || unicode::trim(id->get_ref<const std::string&>()) != session_id)
    return std::nullopt;
  return parse_messages_from_value(*document);
}

Result<fs::path> find_gemini_session_file(std::string_view workspace_path, std::string_view session_id,
                                          const std::optional<std::string>& custom_home) {
  // A bad id returns its error here, before a blocking thread is used or a file is looked at.
  auto id = TRY(normalize_session_id(session_id));
  return within_scan_timeout([workspace = std::string(workspace_path), id, custom_home]() -> Result<fs::path> {
    auto path = find_session_file(workspace, id, custom_home);
    if (!path) return Errf("Gemini session not found: {}", id);
    return *path;
  });
}

Result<bool> gemini_session_recorded(std::string_view workspace_path, std::string_view session_id,
                                     const std::optional<std::string>& custom_home) {
  auto id = TRY(normalize_session_id(session_id));
  return within_scan_timeout([workspace = std::string(workspace_path), id, custom_home]() -> Result<bool> {
    // A missing chat is a plain false here, while the other calls by id turn it into an error.
    return find_session_file(workspace, id, custom_home).has_value();
  });
}

Result<GeminiSessionLoadResult> load_gemini_session(std::string_view workspace_path, std::string_view session_id,
                                                    const std::optional<std::string>& custom_home) {
  auto id = TRY(normalize_session_id(session_id));
  return within_scan_timeout(
      [workspace = std::string(workspace_path), id, custom_home]() -> Result<GeminiSessionLoadResult> {
        if (auto path = find_session_file(workspace, id, custom_home)) {
          // When the file was removed or changed between the search and this read, control falls
          // through to the same not-found error as a search without a match.
          if (auto loaded = load_gemini_chat_file(*path, id)) return std::move(*loaded);
        }
        return Errf("Gemini session not found: {}", id);
      });
}

Result<fs::path> delete_gemini_session(std::string_view workspace_path, std::string_view session_id,
                                       const std::optional<std::string>& custom_home) {
  auto id = TRY(normalize_session_id(session_id));
  return within_scan_timeout([workspace = std::string(workspace_path), id, custom_home]() -> Result<fs::path> {
    auto path = find_session_file(workspace, id, custom_home);
    if (!path) return Errf("[SESSION_NOT_FOUND] Gemini session file not found: {}", id);
    std::error_code ec;
    // fs::remove answers false without setting ec when the file is already gone. That case is
    // given the no-such-file code below, so the call reports an error instead of a delete it did
    // not do.
    if (!fs::remove(*path, ec) || ec) {
      if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
      return Errf("[IO_ERROR] Failed to delete Gemini session file {}: {}", path->string(), ec.message());
    }
    return *path;
  });
}

}  // namespace tolvex::engine::gemini_history
