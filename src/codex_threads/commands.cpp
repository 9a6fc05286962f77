/*
 * Binds the Codex thread commands to handlers that either forward the call to the daemon or run it
 * here. In remote mode a handler returns before it looks at local state, so that state may be
 * unset; locally, loaded() and service() turn unset state into an error before anything is
 * dereferenced. Parameters and typed answers pass through record schemas that map C++ fields to
 * the page's key names. Listing builds a fresh set of sources per call, while a review first
 * ensures the session of the thread's provider.
 */
#include "codex_threads/commands.h"

#include <nlohmann/json.hpp>

#include "backend/app_server/session.h"
#include "codex_threads/codex_core.h"
#include "codex_threads/thread_listing.h"
#include "codex_threads/thread_titles_core.h"
#include "core/executor.h"
#include "core/json_util.h"
#include "local_usage/codex_sessions.h"
#include "types/json_codec.h"

namespace tolvex::codex_threads {

// Shared by list_thread_titles and get_config_model, which need nothing but the workspace.
struct WorkspaceParams {
  std::string workspace_id;
};

struct ApprovalRuleParams {
  std::string workspace_id;
  std::vector<std::string> command;
};

// An absent cursor or limit stays absent as far as the page builder, which gets both unchanged; no
// default is set here.
struct ListThreadsParams {
  std::string workspace_id;
  std::optional<std::string> cursor;
  std::optional<std::uint32_t> limit;
};

// What remember_approval_rule answers: "ok" and the rules file written.
struct ApprovalRuleAnswer {
  // Stays true in this code: a failure is returned as an error and never as an answer with ok
  // false.
  bool ok = true;
  std::string rules_path;
};

// The model the workspace's configuration names, null when none.
struct ConfigModelAnswer {
  std::optional<std::string> model;
};

struct StartReviewParams {
  std::string workspace_id;
  std::string thread_id;
  // Kept as raw JSON and handed on as it came, so this layer doesn't depend on the shapes a review
  // target can take.
  nlohmann::json target;
  std::optional<std::string> delivery;
};

}  // namespace tolvex::codex_threads

// The declarations stand at global scope, after their structs and before the schema() definitions,
// which define members of the traits they declare.
TOLVEX_DECLARE_RECORD(tolvex::codex_threads::ListThreadsParams);
TOLVEX_DECLARE_RECORD(tolvex::codex_threads::StartReviewParams);

// Built once on the first call; the key strings are the names the page uses, so changing one
// changes the command's interface. The other schemas below follow the same pattern.
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::codex_threads::ListThreadsParams>::schema() {
  using P = tolvex::codex_threads::ListThreadsParams;
  static const RecordSchema schema = make_record_schema<P>(
      "ListThreadsParams", {field<&P::workspace_id>("workspaceId", Presence::Required),
                            field<&P::cursor>("cursor", Presence::Nullable), field<&P::limit>("limit", Presence::Nullable)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::codex_threads::StartReviewParams>::schema() {
  using P = tolvex::codex_threads::StartReviewParams;
  static const RecordSchema schema = make_record_schema<P>(
      "StartReviewParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::thread_id>("threadId", Presence::Required),
       field<&P::target>("target", Presence::Required), field<&P::delivery>("delivery", Presence::Nullable)});
  return schema;
}

TOLVEX_DECLARE_RECORD(tolvex::codex_threads::WorkspaceParams);
TOLVEX_DECLARE_RECORD(tolvex::codex_threads::ApprovalRuleParams);
TOLVEX_DECLARE_RECORD(tolvex::codex_threads::ApprovalRuleAnswer);
TOLVEX_DECLARE_RECORD(tolvex::codex_threads::ConfigModelAnswer);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::codex_threads::ApprovalRuleAnswer>::schema() {
  using R = tolvex::codex_threads::ApprovalRuleAnswer;
  static const RecordSchema schema = make_record_schema<R>(
      "ApprovalRuleAnswer", {field<&R::ok>("ok", Presence::Required), field<&R::rules_path>("rulesPath", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::codex_threads::ConfigModelAnswer>::schema() {
  using R = tolvex::codex_threads::ConfigModelAnswer;
  static const RecordSchema schema = make_record_schema<R>("ConfigModelAnswer", {field<&R::model>("model")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::codex_threads::WorkspaceParams>::schema() {
  using tolvex::codex_threads::WorkspaceParams;
  static const RecordSchema schema = make_record_schema<WorkspaceParams>(
      "WorkspaceParams", {field<&WorkspaceParams::workspace_id>("workspaceId", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::codex_threads::ApprovalRuleParams>::schema() {
  using tolvex::codex_threads::ApprovalRuleParams;
  static const RecordSchema schema = make_record_schema<ApprovalRuleParams>(
      "ApprovalRuleParams", {field<&ApprovalRuleParams::workspace_id>("workspaceId", Presence::Required),
                             field<&ApprovalRuleParams::command>("command", Presence::Required)});
  return schema;
}

namespace tolvex::codex_threads {

using command_registry::AnswerOf;
using nlohmann::json;

namespace {

// Lets a handler dereference the table without a null check of its own: an unset pointer ends the
// command with this error.
Result<std::shared_ptr<const WorkspaceTable>> loaded(const std::shared_ptr<const WorkspaceTable>& workspaces) {
  if (!workspaces) return Err("the application state is not loaded");
  return workspaces;
}

// The same guard for the sessions, with the same message, so the page sees one error for "no
// state" whichever part is unset.
Result<std::shared_ptr<CodexSessionService>> service(const std::shared_ptr<CodexSessionService>& sessions) {
  if (!sessions) return Err("the application state is not loaded");
  return sessions;
}

// The page's sources over the program's sessions and the workspace's logs.
ThreadPageSources page_sources(std::shared_ptr<CodexSessionService> sessions) {
  // Each closure below captures the shared pointer by value, which keeps the session service alive
  // for as long as any source does.
  ThreadPageSources sources;
  // The path is copied out of the table inside the callback; a reference to it could dangle once
  // the access has ended.
  sources.workspace_path = [sessions](const std::string& id) -> Result<std::string> {
    auto path = sessions->workspaces().with([&](const storage::WorkspaceMap& map) -> std::optional<std::string> {
      auto it = map.find(id);
      if (it == map.end()) return std::nullopt;
      return it->second.path;
    });
    if (!path) return Err("workspace not found");
    return *path;
  };
  // Checks the map under the key it is given and starts nothing.
  sources.has_session = [sessions](const std::string& id) {
    return sessions->sessions().with([&](const auto& map) { return map.contains(id); });
  };
  sources.list_live = [sessions](const std::string& id, const std::optional<std::string>& cursor,
                                 std::uint32_t limit, core::Duration timeout) {
    return list_threads_core(sessions->sessions(), id, std::nullopt, cursor, limit, timeout);
  };
  sources.scan_local = [sessions](const std::string& id) -> Result<std::vector<types::LocalUsageSessionSummary>> {
    // The scan goes on in the pool after a time-out; it holds what it reads.
    // On a blocking-pool thread (every daemon call) it runs here, to its end.
    auto done = core::blocking_pool().run(
        [sessions, id] {
          // Bounded by the same limit that applies to the merged page, so the scan doesn't collect
          // more entries than that.
          return local_usage::list_codex_session_summaries_for_workspace(sessions->workspaces(), id,
                                                                         static_cast<std::uint32_t>(kMaxMergedEntries));
        },
        core::Deadline::after(kLocalScanTimeout.get()));
    // An empty result means that the deadline passed. A failure of the scan itself arrives inside
    // the result and is returned below with its own message.
    if (!done)
      return Errf("local codex session fallback timed out after {}ms",
                  std::chrono::duration_cast<std::chrono::milliseconds>(kLocalScanTimeout.get()).count());
    return std::move(*done);
  };
  return sources;
}

}  // namespace

// Registers the commands one after the other and stops at the first binding that fails. Remote
// link and workspaces are moved out of deps, so handlers must capture the locals; the sessions and
// the two catalog functions are copied from deps where they are needed.
Status register_codex_threads(command_registry::Binder& binder, CodexThreadsDeps deps) {
  auto remote = std::move(deps.remote);
  auto workspaces = std::move(deps.workspaces);
  // Remote answers are checked, then passed on as the daemon wrote them.
  using Titles = AnswerOf<std::map<std::string, std::string>>;
  TRY((binder.bind<WorkspaceParams, Titles>("list_thread_titles", [remote](const WorkspaceParams& p) -> Result<Titles> {
    if (remote.on()) {
      auto answer = TRY(remote.call("list_thread_titles", json{{"workspaceId", p.workspace_id}}));
      // One bad title rejects the whole answer: {"a": "x", "b": 3} fails with a message naming b
      // and its type, number.
      if (!answer.is_object()) return Errf("Invalid thread titles payload: expected an object, got {}", answer.type_name());
      for (const auto& [id, title] : answer.items())
        if (!title.is_string())
          return Errf("Invalid thread titles payload: the title of {} is a {}, not a string", id, title.type_name());
      return Titles::passed_on(answer);
    }
    // Needs no loaded workspaces, so unlike the other local paths it has no guard.
    return TRY(list_thread_titles_core(p.workspace_id));
  })));
  // Forwarded in remote mode: the rule belongs to the machine where the agent runs.
  TRY((binder.bind<ApprovalRuleParams, AnswerOf<ApprovalRuleAnswer>>(
      "remember_approval_rule",
      [remote, workspaces](const ApprovalRuleParams& p) -> Result<AnswerOf<ApprovalRuleAnswer>> {
        if (remote.on())
          return AnswerOf<ApprovalRuleAnswer>::passed_on(TRY(
              remote.call("remember_approval_rule", json{{"workspaceId", p.workspace_id}, {"command", p.command}})));
        // The table is reached through a temporary pointer, but the handler's own captured copy
        // keeps it alive during the call.
        auto path = TRY(remember_approval_rule_core(*TRY(loaded(workspaces)), p.workspace_id, p.command));
        // Only the path is set; ok keeps its default.
        return ApprovalRuleAnswer{.rules_path = path.string()};
      })));
  TRY((binder.bind<WorkspaceParams, AnswerOf<ConfigModelAnswer>>(
      "get_config_model", [remote, workspaces](const WorkspaceParams& p) -> Result<AnswerOf<ConfigModelAnswer>> {
        // The configuration is read where the agent runs, so a remote answer replaces the local
        // lookup entirely.
        if (remote.on())
          return AnswerOf<ConfigModelAnswer>::passed_on(
              TRY(remote.call("get_config_model", json{{"workspaceId", p.workspace_id}})));
        // A configuration that names no model is not an error: the empty optional becomes the
        // answer's null.
        return ConfigModelAnswer{.model = TRY(get_config_model_core(*TRY(loaded(workspaces)), p.workspace_id))};
      })));
  TRY((binder.bind<ListThreadsParams, json>(
      "list_threads", [remote, sessions = deps.sessions, folders = deps.folder_assignments,
                       bindings = deps.provider_bindings](const ListThreadsParams& p) -> Result<json> {
        // Absent values are sent as explicit nulls, which the nullable fields of the parameter
        // schema accept.
        if (remote.on())
          return remote.call("list_threads", json{{"workspaceId", p.workspace_id},
                                                  {"cursor", json_util::text_or_null(p.cursor)},
                                                  {"limit", p.limit ? json(*p.limit) : json(nullptr)}});
        auto sources = page_sources(TRY(service(sessions)));
        // Either function may be unset, in which case the page is built without folders or
        // bindings.
        sources.folder_assignments = folders;
        sources.provider_bindings = bindings;
        return build_unified_codex_thread_page(sources, p.workspace_id, p.cursor, p.limit);
      })));
  TRY((binder.bind<StartReviewParams, json>(
      "start_review", [remote, sessions = deps.sessions](const StartReviewParams& p) -> Result<json> {
        if (remote.on())
          return remote.call("start_review", json{{"workspaceId", p.workspace_id},
                                                  {"threadId", p.thread_id},
                                                  {"target", p.target},
                                                  {"delivery", json_util::text_or_null(p.delivery)}});
        // Order matters: the profile picks the session, the session is ensured, and only then is
        // it looked up.
        auto codex = TRY(service(sessions));
        auto profile = codex->thread_provider_profile_id(p.workspace_id, p.thread_id);
        TRY(codex->ensure_codex_session_for_provider(p.workspace_id, profile));
        // The key must be built from the same profile that was just ensured, or the lookup would
        // aim at another provider's session.
        auto session =
            TRY(get_session_clone(codex->sessions(), session_key_for_provider(p.workspace_id, profile)));
        return start_review_request(session, p.thread_id, p.target, p.delivery);
      })));
  return {};
}

}  // namespace tolvex::codex_threads
