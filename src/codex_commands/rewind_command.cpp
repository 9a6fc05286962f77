// Rewinding a Codex conversation to one of its user messages from the page:
// the thread is forked there, the history cut on disk, the old thread
// archived, and the child loaded on the app-server.

#include <nlohmann/json.hpp>

#include "backend/app_server/session.h"
#include "codex_commands/commands.h"
#include "codex_threads/rewind.h"
#include "codex_threads/thread_ops.h"
#include "core/unicode.h"
#include "local_usage/codex_rewind.h"
#include "runtime/session_lifecycle.h"
#include "types/json_codec.h"

namespace tolvex::codex_commands {

struct RewindParams {
  std::string workspace_id, thread_id;
  std::optional<std::string> message_id;
  std::uint32_t target_user_turn_index = 0;
  std::optional<std::string> target_user_message_text;
  // For the last two numbers zero means the same as absent: positive() drops it before the rewind
  // target is built.
  std::optional<std::uint32_t> target_user_message_occurrence, local_user_message_count;
};

}  // namespace tolvex::codex_commands

TOLVEX_DECLARE_RECORD(tolvex::codex_commands::RewindParams);

namespace tolvex::types {

// The schema is a function-local static, built on the first call and shared by the later ones. The
// turn index carries its own error text, while the nullable hints may be left out by the page.
const RecordSchema& RecordTraits<codex_commands::RewindParams>::schema() {
  using P = codex_commands::RewindParams;
  static const RecordSchema schema = make_record_schema<P>(
      "RewindParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::thread_id>("threadId", Presence::Required),
       field<&P::message_id>("messageId", Presence::Nullable),
       field<&P::target_user_turn_index>("targetUserTurnIndex", Presence::Required)
           .read_as(ParamRule::Raw, "targetUserTurnIndex is required"),
       field<&P::target_user_message_text>("targetUserMessageText", Presence::Nullable),
       field<&P::target_user_message_occurrence>("targetUserMessageOccurrence", Presence::Nullable),
       field<&P::local_user_message_count>("localUserMessageCount", Presence::Nullable)});
  return schema;
}

}  // namespace tolvex::types

namespace tolvex::codex_commands {

using nlohmann::json;
namespace ct = codex_threads;
namespace rewind = local_usage::codex_rewind;

namespace {

// Turns an absent hint into an explicit null, so the forwarded request carries the same seven keys
// whichever hints the page gave.
json or_null(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
json or_null(const std::optional<std::uint32_t>& v) { return v ? json(*v) : json(nullptr); }
// Zero becomes "not given": 0 yields nothing, 3 stays 3.
std::optional<std::uint32_t> positive(const std::optional<std::uint32_t>& v) {
  return v && *v > 0 ? v : std::nullopt;
}

}  // namespace

// Binds the handler that runs a rewind from request to resumed child thread. The needed
// dependencies are copied into locals first, so the [=] closure keeps its own copies and not the
// whole of deps.
Status register_rewind_command(command_registry::Binder& binder, const CodexCommandDeps& deps) {
  auto remote = deps.remote;
  auto sessions = deps.sessions;
  auto after_delete = deps.after_delete;
  return binder.bind<RewindParams, json>(
      "rewind_codex_thread", [=](const RewindParams& p) -> Result<json> {
        // In remote mode the parameters go on as received, zero counts included, and nothing below
        // this branch touches local sessions or files.
        if (remote.on())
          return remote.call("rewind_codex_thread", json{{"workspaceId", p.workspace_id},
                                                         {"threadId", p.thread_id},
                                                         {"messageId", or_null(p.message_id)},
                                                         {"targetUserTurnIndex", p.target_user_turn_index},
                                                         {"targetUserMessageText", or_null(p.target_user_message_text)},
                                                         {"targetUserMessageOccurrence",
                                                          or_null(p.target_user_message_occurrence)},
                                                         {"localUserMessageCount", or_null(p.local_user_message_count)}});
        if (!sessions) return Err("the application state is not loaded");
        // The profile is looked up once, from the source thread, and then used for the session,
        // the fork, the child's binding and the resume. This keeps the child on the provider its
        // parent ran on.
        auto profile = sessions->thread_provider_profile_id(p.workspace_id, p.thread_id);
        TRY(sessions->ensure_codex_session_for_provider(p.workspace_id, profile));

        ct::RewindTarget target{.message_id = p.message_id,
                                .user_turn_index = p.target_user_turn_index,
                                .message_text = p.target_user_message_text,
                                .message_occurrence = positive(p.target_user_message_occurrence),
                                .local_user_message_count = positive(p.local_user_message_count)};
        // The step that cuts the history on disk, handed to the rewind core as a callback. It
        // captures by reference the request and locals of this handler, so it must not be kept
        // beyond this call.
        ct::RewindCommit commit = [&](const std::string& source, const std::string& child, std::uint32_t index,
                                      const std::string& message,
                                      std::optional<std::uint32_t> local) -> Result<std::uint64_t> {
          // Each id is trimmed before its check, so one made of blanks is refused as missing and
          // the trimmed form is what gets committed.
          std::string workspace(unicode::trim(p.workspace_id));
          if (workspace.empty()) return Err("workspace_id is required");
          std::string source_id(unicode::trim(source));
          if (source_id.empty()) return Err("source_session_id is required");
          // Both session ids must pass the path character check before the commit gets them; a
          // refused id leaves the disk untouched by this callback.
          if (rewind::has_invalid_session_id_path_chars(source_id)) return Err("invalid source_session_id");
          std::string target_id(unicode::trim(child));
          if (target_id.empty()) return Err("target_session_id is required");
          if (rewind::has_invalid_session_id_path_chars(target_id)) return Err("invalid target_session_id");
          auto done = TRY(rewind::commit_codex_rewind_for_workspace(
              sessions->workspaces(), workspace,
              {source_id, target_id, index, unicode::trimmed_or_none(std::optional<std::string>(message)), local}));
          return done.deleted_count;
        };
        auto answer = TRY(ct::rewind_thread_from_message(sessions->sessions(), p.workspace_id, p.thread_id, profile,
                                                         target, commit));
        // The source's files are gone: the catalog forgets its records.
        if (after_delete && answer.value("deletedCount", 0) > 0)
          after_delete(p.workspace_id, std::string(unicode::trim(p.thread_id)));

        // The answer must hold a string at thread.id, as get throws on another type. The outcome
        // of recording the child's binding is dropped on purpose: the rewind goes on without it.
        std::string child(unicode::trim(answer["thread"]["id"].get<std::string>()));
        (void)sessions->record_provider_binding(p.workspace_id, child, profile);
        // Other profiles skip the restart and go straight to the resume.
        if (profile == ct::kDiskProfile) {
          // The default profile's app-server reads the cut history afresh.
          TRY(runtime::session_lifecycle::stop_workspace_session_with_source(
              sessions->sessions(), p.workspace_id, backend::app_server::RuntimeShutdownSource::manual_release,
              sessions->pool()));
          // The stop above ended the workspace's session, so one has to be ensured again before
          // the child can be resumed on it.
          TRY(sessions->ensure_codex_session_for_provider(p.workspace_id, profile));
        }
        auto loaded = TRY(ct::resume_thread_core(sessions->sessions(), p.workspace_id, child, profile));
        // A resume can come back as a response that itself carries an error, so the body is
        // examined as well as the call's result. An error here reaches the page after the rewind
        // core has already succeeded.
        if (auto error = ct::extract_error_message_from_response(loaded)) return Err(*error);
        // The page gets the rewind's own answer; the resume's response serves only to detect
        // failure.
        return answer;
      });
}

}  // namespace tolvex::codex_commands
