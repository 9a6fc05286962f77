#pragma once
// The store of shared sessions: one conversation of a workspace continued by
// Claude and Codex in turn, each engine keeping its own native thread (its
// binding). Files below the application home folder:
//
//   shared-sessions/<workspace id>/<session id>/meta.json   SharedSessionMeta, pretty
//   shared-sessions/<workspace id>/<session id>/log.jsonl   one snapshot per line, appended
//
//   auto meta = TRY(update_shared_session_meta(ws, id, [&](SharedSessionMeta& m) -> Status { ...; return {}; }));
//
// Each change of meta.json reads, changes and writes the file under the
// session's lock file ("meta.json.lock"), so concurrent changes from threads
// or processes keep each other's fields. Reads take no lock: meta.json is
// only replaced whole, and a log reader skips a torn last line. Everything
// here blocks (lock waits sleep): call it on the blocking pool.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/deadline.h"
#include "core/result.h"
#include "engine/engine_types.h"
#include "storage/lock_file.h"
#include "types/json_codec.h"

namespace tolvex::shared_sessions {

using engine::EngineType;

inline constexpr std::string_view kSharedThreadPrefix = "shared:";
inline constexpr std::string_view kCodexPendingPrefix = "codex-pending-shared-";
inline constexpr std::string_view kClaudePendingPrefix = "claude-pending-shared-";
inline constexpr std::string_view kDefaultTitle = "Shared Session";

// How long a writer waits for another's lock file.
inline constexpr core::NamedTimeout kSharedStoreLockWait{"shared_sessions.store_lock", std::chrono::seconds(5)};

struct SharedEngineBinding {
  EngineType engine = EngineType::Claude;
  std::string native_thread_id;
  std::uint64_t created_at = 0;
  std::uint64_t last_used_at = 0;
  std::uint64_t last_synced_turn_seq = 0;
};

struct SharedSessionMeta {
  std::string id;
  std::string workspace_id;
  std::string title;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
  EngineType selected_engine = EngineType::Claude;
  std::uint64_t last_turn_seq = 0;
  // Keyed by engine wire names; a key that names no engine fails the read.
  std::map<std::string, SharedEngineBinding> bindings_by_engine;

  SharedEngineBinding* binding(EngineType engine);
  const SharedEngineBinding* binding(EngineType engine) const;
};

struct SharedSessionSnapshotEntry {
  std::string kind = "snapshot";
  std::uint64_t created_at = 0;
  EngineType selected_engine = EngineType::Claude;
  std::uint64_t last_turn_seq = 0;
  std::vector<nlohmann::json> items;
};

// One row of a workspace's listing; keys in ascending order.
struct SharedSessionSummary {
  EngineType engine_source = EngineType::Claude;
  std::string id;
  std::vector<std::string> native_thread_ids;
  EngineType selected_engine = EngineType::Claude;
  std::string selected_engine_label;
  std::string thread_id;
  std::string thread_kind = "shared";
  std::string title;
  std::uint64_t updated_at = 0;
};

struct MetaAndSnapshot {
  SharedSessionMeta meta;
  std::optional<SharedSessionSnapshotEntry> snapshot;
};

// Milliseconds since the epoch on the clock; 0 before the epoch.
std::uint64_t now_millis(const core::Clock& clock);

// "shared:<id>" with blanks around either part; the id is ASCII letters,
// digits, "-" and "_", never "." or "..". "Invalid shared session thread id: "
// and the argument as given.
Result<std::string> parse_shared_session_id(std::string_view thread_id);
std::string shared_thread_id(std::string_view session_id);

Result<std::filesystem::path> workspace_shared_sessions_dir(std::string_view workspace_id);
Result<std::filesystem::path> shared_session_dir(std::string_view workspace_id, std::string_view session_id);
Result<std::filesystem::path> shared_session_meta_path(std::string_view workspace_id, std::string_view session_id);
Result<std::filesystem::path> shared_session_log_path(std::string_view workspace_id, std::string_view session_id);

// The lock file beside `path` ("<name>.lock"): a file older than 30 s is taken
// over; past kSharedStoreLockWait "Timed out waiting for shared session file
// lock: <lock path>".
Result<storage::LockFile> acquire_shared_store_lock(const std::filesystem::path& path);

// Bindings of engines that cannot take part go; each binding's engine is its
// key; a selected Gemini or OpenCode becomes Claude.
void normalize_meta(SharedSessionMeta& meta);

Result<SharedSessionMeta> read_shared_session_meta(std::string_view workspace_id, std::string_view session_id);
// Under the session's lock; the path comes from the record's own ids.
Status write_shared_session_meta(const SharedSessionMeta& meta);
// Reads, changes and writes the meta under one hold of its lock; a failing
// change writes nothing. Answers the meta as written.
Result<SharedSessionMeta> update_shared_session_meta(std::string_view workspace_id, std::string_view session_id,
                                                     const std::function<Status(SharedSessionMeta&)>& change);
Status append_shared_session_log_entry(std::string_view workspace_id, std::string_view session_id,
                                       const SharedSessionSnapshotEntry& entry);
// The meta and the log's last line that parses, read from the end of the
// log, so the cost is that of the last lines, not of the whole log.
Result<MetaAndSnapshot> load_meta_and_snapshot(std::string_view workspace_id, std::string_view session_id);
// Newest first; sessions whose meta cannot be read are left out.
Result<std::vector<SharedSessionSummary>> list_workspace_shared_sessions(std::string_view workspace_id);
SharedSessionSummary summary_of(const SharedSessionMeta& meta);

std::uint64_t count_user_turns(const std::vector<nlohmann::json>& items);
std::optional<std::string> extract_first_user_title(const std::vector<nlohmann::json>& items);
std::string engine_binding_thread_id(EngineType engine, std::string_view seed);
Result<std::string> validate_shared_native_thread_id(std::string_view id);
bool binding_uses_established_native_thread(EngineType engine, std::string_view id);
bool is_supported_engine(EngineType engine);
// "Unsupported shared session engine: <name>" for Gemini and OpenCode.
Status check_supported_engine(EngineType engine);

}  // namespace tolvex::shared_sessions

TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::SharedEngineBinding);
TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::SharedSessionMeta);
TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::SharedSessionSnapshotEntry);
TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::SharedSessionSummary);
