/*
 * Binds five named commands to the readers of Codex, Claude and usage logs, and describes their
 * parameter records by field name. The structs come first, then the declarations of their traits,
 * then the schemas, since each step needs the one before it. At run time a bound handler takes the
 * typed parameters, gets the workspace registry through loaded() where it needs one, and returns
 * the reader's answer or the first error.
 */
#include "local_usage/commands.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "command_registry/binder.h"
#include "core/executor.h"
#include "core/unicode.h"
#include "local_usage/claude_sessions.h"
#include "local_usage/codex_sessions.h"
#include "local_usage/session_delete.h"
#include "local_usage/session_roots.h"
#include "local_usage/usage_snapshot.h"
#include "local_usage/usage_statistics.h"
#include "session_logs/log_scan.h"

namespace tolvex::local_usage {

struct SnapshotParams {
  // Both fields may be absent; the handler passes them on as they came, so local_usage_snapshot
  // decides what absence means.
  std::optional<std::uint32_t> days;
  std::optional<std::string> workspace_path;
};
struct LastUsageParams {
  std::string workspace_path;
  std::string session_id;
};
struct SummariesParams {
  std::string workspace_id;
  // Absent or out-of-range limits are no error: the handler brings them into 1 to kMaxSummaries.
  std::optional<std::uint32_t> limit;
};
struct LoadSessionParams {
  std::string workspace_id;
  std::string session_id;
};

// A Codex session's log lines, each as Codex wrote it (keys in name order, as
// they always went out).
struct CodexSessionLoaded {
  std::vector<nlohmann::json> entries;
  std::string session_id;
};

}  // namespace tolvex::local_usage

// The schema() definitions below carry no template<>, so their specializations must already be
// declared. A new record needs its line here as well as a schema.
TOLVEX_DECLARE_RECORD(tolvex::local_usage::StatisticsRequest);
TOLVEX_DECLARE_RECORD(tolvex::local_usage::SnapshotParams);
TOLVEX_DECLARE_RECORD(tolvex::local_usage::LastUsageParams);
TOLVEX_DECLARE_RECORD(tolvex::local_usage::SummariesParams);
TOLVEX_DECLARE_RECORD(tolvex::local_usage::LoadSessionParams);
TOLVEX_DECLARE_RECORD(tolvex::local_usage::CodexSessionLoaded);

namespace tolvex::types {

const RecordSchema& RecordTraits<local_usage::StatisticsRequest>::schema() {
  using P = local_usage::StatisticsRequest;
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid. The quoted names are the outside ones: date_range is known as "dateRange".
  static const RecordSchema schema = make_record_schema<P>(
      "StatisticsRequest", {field<&P::scope>("scope"), field<&P::provider>("provider"),
                            field<&P::date_range>("dateRange"), field<&P::workspace_path>("workspacePath")});
  return schema;
}

const RecordSchema& RecordTraits<local_usage::SnapshotParams>::schema() {
  using P = local_usage::SnapshotParams;
  static const RecordSchema schema = make_record_schema<P>(
      "SnapshotParams", {field<&P::days>("days"), field<&P::workspace_path>("workspacePath")});
  return schema;
}

const RecordSchema& RecordTraits<local_usage::LastUsageParams>::schema() {
  using P = local_usage::LastUsageParams;
  // Both fields are marked required, as the struct has plain strings that could not tell a missing
  // value from an empty one.
  static const RecordSchema schema = make_record_schema<P>(
      "LastUsageParams", {field<&P::workspace_path>("workspacePath", Presence::Required),
                          field<&P::session_id>("sessionId", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<local_usage::SummariesParams>::schema() {
  using P = local_usage::SummariesParams;
  static const RecordSchema schema = make_record_schema<P>(
      "SummariesParams", {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::limit>("limit")});
  return schema;
}

const RecordSchema& RecordTraits<local_usage::LoadSessionParams>::schema() {
  using P = local_usage::LoadSessionParams;
  static const RecordSchema schema = make_record_schema<P>(
      "LoadSessionParams", {field<&P::workspace_id>("workspaceId", Presence::Required),
                            field<&P::session_id>("sessionId", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<local_usage::CodexSessionLoaded>::schema() {
  using R = local_usage::CodexSessionLoaded;
  static const RecordSchema schema = make_record_schema<R>(
      "CodexSessionLoaded", {field<&R::entries>("entries"), field<&R::session_id>("sessionId")});
  return schema;
}

}  // namespace tolvex::types

namespace tolvex::local_usage {

using command_registry::AnswerOf;
using command_registry::loaded;

namespace {

constexpr std::uint32_t kMaxSummaries = 200;

// Checks the ids, looks up the workspace, then reads the log off the calling path through
// run_blocking. Blank ids are refused here because Presence::Required says nothing about a string
// of spaces.
Result<CodexSessionLoaded> load_codex_session(const LoadSessionParams& p,
                                              const std::shared_ptr<const WorkspaceRegistry>& workspaces) {
  std::string workspace_id(unicode::trim(p.workspace_id));
  std::string session_id(unicode::trim(p.session_id));
  if (workspace_id.empty()) return Err("workspace_id is required");
  if (session_id.empty()) return Err("session_id is required");
  // Comes before the lookup and the file search, so an id such as "../x" ends here.
  if (session_delete::has_invalid_session_id(session_id)) return Err("invalid session_id");
  auto found = TRY(lookup_workspace_roots(*TRY(loaded(workspaces)), workspace_id));
  // The lookup result is moved into the task, which then owns it; session_id is copied because the
  // answer below still needs it.
  auto entries = TRY(core::run_blocking([found = std::move(found), session_id] {
    return load_codex_session_entries(found.path, session_id, found.roots.roots);
  }));
  // Carries the trimmed id, which can differ from the one the caller sent.
  return CodexSessionLoaded{.entries = std::move(entries), .session_id = std::move(session_id)};
}

}  // namespace

// Each handler that needs the registry copies the shared pointer, so it outlives deps. A bind that
// fails ends the registration at once, and the commands bound before it stay bound.
Status register_local_usage(command_registry::Binder& binder, LocalUsageDeps deps) {
  auto workspaces = std::move(deps.workspaces);
  // The inner parentheses keep the commas of the template arguments from splitting the macro's
  // argument.
  TRY((binder.bind<StatisticsRequest, AnswerOf<types::LocalUsageStatistics>>(
      "local_usage_statistics",
      [workspaces](const StatisticsRequest& request) -> Result<AnswerOf<types::LocalUsageStatistics>> {
        // Declared before the read so that it is destroyed only after the statistics text has been
        // built.
        session_logs::ReleaseAfterLargeReads release;
        return AnswerOf<types::LocalUsageStatistics>::written(
            TRY(local_usage_statistics_text(*TRY(loaded(workspaces)), request)));
      })));
  TRY((binder.bind<SnapshotParams, types::LocalUsageSnapshot>(
      "local_usage_snapshot", [workspaces](const SnapshotParams& p) -> Result<types::LocalUsageSnapshot> {
        return local_usage_snapshot(*TRY(loaded(workspaces)), p.days, p.workspace_path);
      })));
  // Captures nothing: this command works from the given path and session alone, also when there is
  // no registry.
  TRY((binder.bind<LastUsageParams, std::optional<types::ClaudeLastUsage>>(
      "claude_session_last_usage",
      [](const LastUsageParams& p) { return claude_session_last_usage(p.workspace_path, p.session_id); })));
  TRY((binder.bind<SummariesParams, std::vector<types::LocalUsageSessionSummary>>(
      "list_codex_session_summaries",
      [workspaces](const SummariesParams& p) -> Result<std::vector<types::LocalUsageSessionSummary>> {
        // No limit gives 200, 0 gives 1, 50 stays 50 and 1000 gives 200.
        auto limit = std::clamp<std::uint32_t>(p.limit.value_or(kMaxSummaries), 1, kMaxSummaries);
        return list_codex_session_summaries_for_workspace(*TRY(loaded(workspaces)), p.workspace_id, limit);
      })));
  // Reads the session file on the machine that serves it: the window never
  // forwards it, and the daemon serves it to a browser on its web service.
  TRY((binder.bind<LoadSessionParams, CodexSessionLoaded>(
      "load_codex_session",
      [workspaces](const LoadSessionParams& p) { return load_codex_session(p, workspaces); })));
  return {};
}

}  // namespace tolvex::local_usage
