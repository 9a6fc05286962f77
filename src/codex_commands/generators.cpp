// The page's generators on hidden helper threads: thread titles and run
// metadata.

#include <variant>

#include <nlohmann/json.hpp>

#include "backend/app_server/session.h"
#include "codex_commands/commands.h"
#include "codex_commands/helper_threads.h"
#include "codex_threads/thread_ops.h"
#include "codex/commit_message.h"
#include "codex_threads/thread_titles_core.h"
#include "core/executor.h"
#include "core/strings.h"
#include "git/commands.h"
#include "core/unicode.h"
#include "event_sink/event_sink.h"
#include "types/json_codec.h"

namespace tolvex::codex_commands {

// A missing preferred_language is not an error: the prompt then asks for an English title.
struct GenerateTitleParams {
  std::string workspace_id, thread_id, user_message;
  std::optional<std::string> preferred_language;
};
struct RunMetadataParams {
  std::string workspace_id, prompt;
};
// Serves both commit-message commands. language and selected_paths are passed on as they came, so
// what their absence means is decided by the prompt builder and the git code, not here.
struct CommitMessageParams {
  std::string workspace_id;
  std::optional<std::string> language;
  std::optional<std::vector<std::string>> selected_paths;
};

}  // namespace tolvex::codex_commands

// These come ahead of the schema() definitions below and of the binder calls that take the types
// as parameters.
TOLVEX_DECLARE_RECORD(tolvex::codex_commands::GenerateTitleParams);
TOLVEX_DECLARE_RECORD(tolvex::codex_commands::RunMetadataParams);
TOLVEX_DECLARE_RECORD(tolvex::codex_commands::CommitMessageParams);

namespace tolvex::types {

const RecordSchema& RecordTraits<codex_commands::GenerateTitleParams>::schema() {
  using P = codex_commands::GenerateTitleParams;
  // A function-local static is built on the first call, with thread-safe initialization, and lives
  // until the program ends, so returning a reference to it is fine.
  static const RecordSchema schema = make_record_schema<P>(
      "GenerateTitleParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::thread_id>("threadId", Presence::Required),
       field<&P::user_message>("userMessage", Presence::Required),
       field<&P::preferred_language>("preferredLanguage", Presence::Nullable)});
  return schema;
}

const RecordSchema& RecordTraits<codex_commands::RunMetadataParams>::schema() {
  using P = codex_commands::RunMetadataParams;
  static const RecordSchema schema = make_record_schema<P>(
      "RunMetadataParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::prompt>("prompt", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<codex_commands::CommitMessageParams>::schema() {
  using P = codex_commands::CommitMessageParams;
  static const RecordSchema schema = make_record_schema<P>(
      "CommitMessageParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::language>("language", Presence::Nullable),
       field<&P::selected_paths>("selectedPaths", Presence::Nullable)});
  return schema;
}

}  // namespace tolvex::types

namespace tolvex::codex_commands {

using nlohmann::json;
namespace ct = codex_threads;

// Builds the callbacks that run_helper_thread uses to report a hidden thread. The emit callback
// holds its own copy of the emitter, so it does not depend on deps still existing when a helper
// runs. With no emitter set it does nothing.
HelperThreadHooks helper_thread_hooks(const CodexCommandDeps& deps) {
  HelperThreadHooks hooks;
  hooks.record_hidden_session = deps.record_auto_session;
  hooks.emit = [emitter = deps.emitter](const std::string& workspace_id, json message) {
    if (!emitter) return;
    (void)event_sink::emit_record(*emitter, event_sink::kAppServerEventName,
                                  event_sink::AppServerEvent{workspace_id, std::move(message), std::nullopt});
  };
  return hooks;
}

// The handlers outlive this call, so they capture copies of remote, sessions and hooks rather than
// references. A bind that fails ends the registration there through TRY, and the commands after it
// are not bound.
Status register_generator_commands(command_registry::Binder& binder, const CodexCommandDeps& deps) {
  auto remote = deps.remote;
  auto sessions = deps.sessions;
  auto hooks = helper_thread_hooks(deps);

  // A title waits for a whole helper turn (up to half a minute): it runs on a
  // thread of its own and answers later, holding no pool thread.
  auto title = [=](const GenerateTitleParams& p) -> Result<std::string> {
    // In remote mode the daemon does the whole job, so none of the local checks below run. An
    // absent language is sent as an explicit null.
    if (remote.on()) {
      auto answer = TRY(remote.call("generate_thread_title",
                                    json{{"workspaceId", p.workspace_id},
                                         {"threadId", p.thread_id},
                                         {"userMessage", p.user_message},
                                         {"preferredLanguage", p.preferred_language ? json(*p.preferred_language)
                                                                                    : json(nullptr)}}));
      // Checked first because get<std::string>() throws on a JSON value of another type.
      if (!answer.is_string()) return Err("Invalid generate_thread_title response");
      return answer.get<std::string>();
    }
    if (!sessions) return Err("the application state is not loaded");
    // Has to come before get_session_clone, which looks the session up. Reading deps here is valid
    // after registration has returned: [=] copies the object a reference parameter refers to, not
    // the reference.
    if (deps.title_starts_session) TRY(sessions->ensure_codex_session(p.workspace_id));
    if (unicode::trim(p.user_message).empty()) return Err("Message is required to generate title");
    auto session = TRY(ct::get_session_clone(sessions->sessions(), p.workspace_id));
    auto prompt = thread_title_prompt(p.user_message, p.preferred_language);
    // Blocks this thread until the turn ends or the title limit runs out. The raw answer may hold
    // quotes or extra lines, which title_from_answer strips.
    auto answer = TRY(run_helper_thread(session, p.workspace_id, prompt, kTitleHelper, hooks));
    auto title = TRY(title_from_answer(answer));
    // The command answers with what the upsert returns, so a failure to store the title fails the
    // command even though a title was generated.
    return ct::upsert_thread_title_core(p.workspace_id, p.thread_id, title);
  };
  // The double parentheses matter: without them the preprocessor would split the macro argument at
  // the comma between the template arguments.
  TRY((binder.bind_later<GenerateTitleParams, std::string>(
      "generate_thread_title", [title](const GenerateTitleParams& p, command_registry::Later<std::string> later) {
        // The thread runs on after this handler has returned, when the reference p may be gone, so
        // it gets its own copies of title and p and takes over later.
        core::spawn_detached("thread-title", [title, p, later = std::move(later)] {
          later(guard([&] { return title(p); }, "generate_thread_title"));
        });
      })));

  // Bound with bind, unlike the title: the handler returns its answer directly, so the call lasts
  // as long as the helper turn, whose answer alone may take 60 seconds.
  TRY((binder.bind<RunMetadataParams, RunMetadata>(
      "generate_run_metadata", [=](const RunMetadataParams& p) -> Result<RunMetadata> {
        // The daemon has no such method.
        if (remote.on()) return Err("generate_run_metadata is not supported in remote mode yet.");
        if (unicode::trim(p.prompt).empty()) return Err("Prompt is required.");
        if (!sessions) return Err("workspace not connected");
        // Never started here: the workspace's own session must be running.
        auto session = TRY(ct::get_session_clone(sessions->sessions(), p.workspace_id));
        auto answer = TRY(run_helper_thread(session, p.workspace_id, run_metadata_prompt(p.prompt),
                                            kRunMetadataHelper, hooks));
        return run_metadata_from_answer(answer);
      })));
  // A commit message is always written here, from this machine's repository.
  auto commit_prompt = [sessions](const CommitMessageParams& p) -> Result<std::string> {
    // generate_commit_message relies on this check: it calls this lambda first and then uses
    // sessions without testing it again.
    if (!sessions) return Err("workspace not found");
    auto diff = TRY(git::commands::get_workspace_diff_for_commit_scope(sessions->workspaces(), p.workspace_id,
                                                                      p.selected_paths));
    // A diff of nothing but whitespace is refused here, before a model turn is spent on it.
    if (unicode::trim(diff).empty()) return Err("No changes to generate commit message for");
    return codex::commit_message::build_commit_message_prompt(diff, p.language);
  };
  // Hands out the prompt alone, so it works without a running session.
  TRY((binder.bind<CommitMessageParams, std::string>(
      "get_commit_message_prompt",
      [=](const CommitMessageParams& p) -> Result<std::string> { return commit_prompt(p); })));
  TRY((binder.bind<CommitMessageParams, std::string>(
      "generate_commit_message", [=](const CommitMessageParams& p) -> Result<std::string> {
        // Built before the session lookup, so a workspace without changes gets that error even
        // when no session runs.
        auto prompt = TRY(commit_prompt(p));
        // Only a running session writes it: this button never starts Codex.
        // Without one, the engine the workspace is set to is read while the
        // session map is still held (session map first, then the workspace
        // map), so a session registered meanwhile cannot meet an answer that
        // says none runs.
        using SessionOrEngine = std::variant<codex_threads::SessionPtr, std::optional<std::string>>;
        // Yields either a running session or the engine setting. The session is copied out as a
        // shared pointer and stays alive once the locks are released. An entry holding a null
        // pointer counts as no session.
        auto found = sessions->sessions().with([&](auto& map) -> SessionOrEngine {
          if (auto it = map.find(p.workspace_id); it != map.end() && it->second) return it->second;
          return sessions->workspaces().with([&](const storage::WorkspaceMap& workspaces) -> std::optional<std::string> {
            auto it = workspaces.find(p.workspace_id);
            // "unknown" keeps a missing workspace apart from one with no engine set: it leads to
            // the "not connected" error, while an unset engine leads to the install hint, as
            // "Claude" in any letter case does.
            if (it == workspaces.end()) return std::string("unknown");
            return it->second.settings.engine_type;
          });
        });
        // The outer pointer says that no session was found; the optional inside it says whether an
        // engine is set.
        if (auto* engine = std::get_if<std::optional<std::string>>(&found)) {
          // Which message helps depends on the engine the workspace is set to.
          if (!*engine || core::ascii_lower(**engine) == "claude")
            return Err("AI commit message generation requires the Codex CLI. Please install it first: npm install -g "
                       "@openai/codex");
          return Err("Workspace not connected. Please ensure the Codex CLI is installed and reconnect the workspace.");
        }
        auto session = std::get<codex_threads::SessionPtr>(std::move(found));
        // Both maps are released by now. Running the helper inside the lookup above would hold
        // them for the whole turn.
        auto answer = TRY(run_helper_thread(session, p.workspace_id, prompt, kCommitMessageHelper, hooks));
        // message is a view into answer, hence the copy on return. Whitespace alone counts as no
        // message.
        auto message = unicode::trim(answer);
        if (message.empty()) return Err("No commit message was generated");
        return std::string(message);
      })));
  return {};
}

}  // namespace tolvex::codex_commands
