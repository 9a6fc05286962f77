/*
 * Binds the list, load and delete commands for gemini sessions, together with the schemas that
 * describe their parameters. Each handler checks on every call whether the remote backend is on,
 * and then either forwards the request to the daemon or works on the local history. The handlers
 * share one immutable copy of the dependencies, which lives as long as any of them does.
 */
#include "engine/gemini_history/commands.h"

#include <nlohmann/json.hpp>

#include "core/unicode.h"
#include "engine/gemini_history/history.h"
#include "remote_backend/path.h"
#include "types/json_io.h"

namespace tolvex::engine::gemini_history {

struct ListParams {
  std::string workspace_path;
  std::optional<std::uint32_t> limit;
};

struct SessionParams {
  std::string workspace_path;
  std::string session_id;
};

}  // namespace tolvex::engine::gemini_history

// The namespace is closed around the record declarations because the schema members defined below
// belong to tolvex::types, and C++ allows such definitions only in a namespace that encloses it.
TOLVEX_DECLARE_RECORD(tolvex::engine::gemini_history::ListParams);
TOLVEX_DECLARE_RECORD(tolvex::engine::gemini_history::SessionParams);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::engine::gemini_history::ListParams>::schema() {
  using R = tolvex::engine::gemini_history::ListParams;
  // Built on the first call and reused afterwards. The limit is not marked as required, so a
  // request may omit it.
  static const RecordSchema schema = make_record_schema<R>(
      "ListParams", {field<&R::workspace_path>("workspacePath", Presence::Required), field<&R::limit>("limit")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::engine::gemini_history::SessionParams>::schema() {
  using R = tolvex::engine::gemini_history::SessionParams;
  static const RecordSchema schema =
      make_record_schema<R>("SessionParams", {field<&R::workspace_path>("workspacePath", Presence::Required),
                                              field<&R::session_id>("sessionId", Presence::Required)});
  return schema;
}

namespace tolvex::engine::gemini_history {

using command_registry::AnswerOf;
using nlohmann::json;

namespace {

// Only the path is normalized for the remote side; the session id goes out exactly as received.
json remote_session_params(const SessionParams& p) {
  return json{{"workspacePath", remote_backend::normalize_path_for_remote(p.workspace_path)}, {"sessionId", p.session_id}};
}

}  // namespace

Status register_gemini_history_commands(command_registry::Binder& binder, GeminiHistoryDeps deps) {
  // Handlers outlive this function, so they capture the shared pointer by value instead of
  // referring to deps.
  auto shared = std::make_shared<const GeminiHistoryDeps>(std::move(deps));
  // Asked anew for each local command rather than once at registration, so a changed home takes
  // effect on the next call. An unset callback gives none.
  auto home = [shared]() -> std::optional<std::string> {
    return shared->custom_home ? shared->custom_home() : std::nullopt;
  };
  // The daemon's answer passes on unchanged; the local one is written as a
  // value tree, keys in byte order, as these answers have always been.
  using Summaries = std::vector<GeminiSessionSummary>;
  // The extra parentheses keep the commas of the template arguments from splitting the macro's
  // argument. A failed binding returns at once, leaving the later commands unbound.
  TRY((binder.bind<ListParams, AnswerOf<Summaries>>(
      "list_gemini_sessions", [shared, home](const ListParams& p) -> Result<AnswerOf<Summaries>> {
        if (shared->remote.on()) {
          return AnswerOf<Summaries>::passed_on(TRY(shared->remote.call(
              "list_gemini_sessions",
              json{{"workspacePath", remote_backend::normalize_path_for_remote(p.workspace_path)},
                   {"limit", p.limit ? json(*p.limit) : json(nullptr)}})));
        }
        return AnswerOf<Summaries>::passed_on(types::to_parsed_value(TRY(list_gemini_sessions(p.workspace_path, p.limit, home()))));
      })));
  TRY((binder.bind<SessionParams, AnswerOf<GeminiSessionLoadResult>>(
      "load_gemini_session", [shared, home](const SessionParams& p) -> Result<AnswerOf<GeminiSessionLoadResult>> {
        using Answer = AnswerOf<GeminiSessionLoadResult>;
        if (shared->remote.on())
          return Answer::passed_on(TRY(shared->remote.call("load_gemini_session", remote_session_params(p))));
        return Answer::passed_on(types::to_parsed_value(TRY(load_gemini_session(p.workspace_path, p.session_id, home()))));
      })));
  TRY((binder.bind_ok<SessionParams>("delete_gemini_session", [shared, home](const SessionParams& p) -> Status {
    if (shared->remote.on()) {
      // Only success or failure matters here, so the daemon's answer is dropped; the two forget
      // callbacks below run for local deletes only.
      TRY(shared->remote.call("delete_gemini_session", remote_session_params(p)));
      return {};
    }
    // The outcome is held back instead of being returned on error here, so that the next step runs
    // after a failed delete too.
    auto deleted = delete_gemini_session(p.workspace_path, p.session_id, home());
    // Live sessions stop resuming the chat whatever the outcome: a chat that
    // is gone must not make the next turn fail.
    if (shared->forget_deleted_session) shared->forget_deleted_session(std::string(unicode::trim(p.session_id)));
    // From here on the delete has succeeded; after a failure the catalog metadata stays in place.
    TRY(deleted);
    if (shared->forget_catalog_metadata)
      shared->forget_catalog_metadata(p.workspace_path, std::string(unicode::trim(p.session_id)));
    return {};
  })));
  return {};
}

}  // namespace tolvex::engine::gemini_history
