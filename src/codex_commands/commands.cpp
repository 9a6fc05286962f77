/*
 * Binds the Codex commands to handlers that run either here or on a remote daemon. A handler bound
 * in this code first asks whether the remote is on and, if so, forwards its parameters under their
 * camelCase names. Otherwise it usually takes the session service, finds the provider profile of
 * the thread, gets the matching app-server session and calls the codex_threads functions. Titles
 * are handled without a session, and logins run on their own threads. The handlers outlive
 * registration, so they hold copies of the dependencies they use.
 */
#include "codex_commands/commands.h"
#include "codex_commands/command_params.h"
#include "codex_commands/login.h"
#include "command_registry/dispatcher.h"

#include <map>

#include <nlohmann/json.hpp>

#include "backend/app_server/session.h"
#include "codex_threads/account.h"
#include "codex_threads/codex_core.h"
#include "codex_threads/model_selection.h"
#include "codex_threads/rewind.h"
#include "codex_threads/provider_fork.h"
#include "codex_threads/start_thread_retry.h"
#include "codex_threads/thread_ops.h"
#include "codex_threads/thread_titles_core.h"
#include "codex_threads/turn_start.h"
#include "local_usage/session_delete.h"
#include "core/executor.h"
#include "core/json_util.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "engine/claude/session.h"
#include "types/json_io.h"
#include "event_sink/event_sink.h"
#include "remote_backend/path.h"
#include "types/json_codec.h"
#include "types/json_text_reader.h"
#include "types/json_writer.h"

namespace tolvex::codex_commands {

using command_registry::AnswerOf;
using nlohmann::json;
using json_util::text_or_null;
namespace ct = codex_threads;

namespace {

// passive_read compares a lookup error with this text to recognise a missing session, so it must
// stay identical to the message the session lookup returns.
constexpr std::string_view kNotConnected = "workspace not connected";
// Applies to each session separately: a batch archives one after another, so five sessions that do
// not answer can take about ten seconds.
constexpr core::NamedTimeout kArchiveBeforeDelete{"codex_commands.archive_before_delete", std::chrono::seconds(2)};

// Turns an absent service into an error instead of a null dereference. Handlers call it after the
// remote branch, so forwarding works without any local sessions.
Result<std::shared_ptr<ct::CodexSessionService>> loaded(const std::shared_ptr<ct::CodexSessionService>& sessions) {
  if (!sessions) return Err("the application state is not loaded");
  return sessions;
}

// Tests for presence, not for value, so a given 0 is sent as 0 and only an absent number becomes
// null.
json number_or_null(const std::optional<std::uint32_t>& n) { return n ? json(*n) : json(nullptr); }

// "plan", "code" or none from the page's collaboration-mode request.
std::optional<std::string> selected_mode(const json& request) {
  // Accepts a bare string or an object; "id" is consulted only when the object has no "mode"
  // member. The pointer refers into the request and is used only while that is alive.
  const json* name = nullptr;
  if (request.is_string()) {
    name = &request;
  } else if (request.is_object()) {
    name = json_util::member(request, "mode");
    if (!name) name = json_util::member(request, "id");
  }
  if (!name || !name->is_string()) return std::nullopt;
  // " Default " is trimmed and lowered to "default" and then counts as "code"; a word other than
  // these three gives none.
  auto mode = core::ascii_lower(unicode::trim(name->get_ref<const std::string&>()));
  if (mode == "default") mode = "code";
  if (mode == "plan" || mode == "code") return mode;
  return std::nullopt;
}

// Best effort: without an emitter the message is dropped, and a failed emit is ignored, so the
// command's own answer does not depend on the page being told.
void emit_now(const std::shared_ptr<event_sink::FrontendEmitter>& emitter, const std::string& workspace_id,
              json message) {
  if (!emitter) return;
  (void)event_sink::emit_record(*emitter, event_sink::kAppServerEventName,
                                event_sink::AppServerEvent{workspace_id, std::move(message), std::nullopt});
}

// The degraded answer of a passive read without a running session.
json degraded(std::string_view payload_key, json payload) {
  // The payload sits under the key the page normally reads, so model_list gives an empty "data"
  // array next to the three status fields.
  return json{{std::string(payload_key), std::move(payload)},
              {"degraded", true},
              {"runtimeAvailable", false},
              {"reason", std::string(kNotConnected)}};
}

// Looks the session up under the bare workspace id and does not start one. The payload is used
// only for the degraded answer; with a session, the app-server's reply is returned as it is.
Result<json> passive_read(ct::CodexSessionService& service, const std::string& workspace_id, std::string_view command,
                          std::string_view method, json params, std::string_view payload_key, json payload) {
  auto session = ct::get_session_clone(service.sessions(), workspace_id);
  if (!session) {
    // Only a missing session degrades to a successful answer; another lookup error is passed to
    // the caller.
    if (session.error() != kNotConnected) return std::unexpected(session.error());
    log::debug("[codex:{}] passive {} skipped runtime acquisition for {}: {}", command, method, workspace_id,
               session.error());
    return degraded(payload_key, std::move(payload));
  }
  // A request that fails on a running session is reported as an error, not as a degraded answer.
  return (*session)->send_request(std::string(method), std::move(params));
}

// "thread/archive" on a live session of the thread's provider, within 2 s;
// whether it was answered. Nothing is started for it.
bool archive_before_delete(ct::CodexSessionService& service, const std::string& workspace_id,
                           const std::string& session_id, std::string_view command) {
  // The profile selects which provider's session is asked, since one workspace can have a session
  // per provider.
  auto profile = service.thread_provider_profile_id(workspace_id, session_id);
  auto archived =
      ct::archive_thread_best_effort_core(service.sessions(), workspace_id, session_id, profile, kArchiveBeforeDelete.get());
  if (!archived)
    log::debug("[{}] Best-effort archive skipped for workspace {} session {}: {}", command, workspace_id, session_id,
               archived.error());
  return archived.has_value();
}

// Clears the mode on the session that served the thread. When that session is not running there is
// no state to clear, and nothing is reported.
void forget_deleted_thread_mode(ct::CodexSessionService& service, const std::string& workspace_id,
                                const std::string& session_id) {
  auto profile = service.thread_provider_profile_id(workspace_id, session_id);
  if (auto session = ct::get_session_clone(service.sessions(), ct::session_key_for_provider(workspace_id, profile)))
    (*session)->clear_thread_effective_mode(session_id);
}

}  // namespace

// Accepts an absent, blank or disk profile, and refuses another one with its trimmed id in the
// message.
Status disk_provider_only(const std::optional<std::string>& provider_profile_id) {
  auto id = unicode::trimmed_or_none(provider_profile_id);
  if (!id || *id == ct::kDiskProfile) return {};
  return Errf("Codex provider-scoped runtime is unavailable in daemon mode for provider {}; "
              "use desktop runtime or select disk .codex provider.",
              *id);
}

namespace {

// A turn: the user's message (the mode it ran in reported to the page), and its interrupt.
Status bind_turns(command_registry::Binder& binder, const CodexCommandDeps& deps) {
  // Copied into locals so that the [=] lambdas own them after this function returns. The scheduler
  // is copied as a raw pointer, so what it points to must live as long as the handlers.
  auto remote = deps.remote;
  auto sessions = deps.sessions;
  auto emitter = deps.emitter;
  auto* scheduler = deps.scheduler;

  TRY((binder.bind<SendMessageParams, json>(
      "send_user_message", [=](const SendMessageParams& p) -> Result<json> {
        // A blank model counts as none: it is forwarded as null, or replaced by the workspace's
        // fallback model when the turn runs here.
        auto model = unicode::trimmed_or_none(p.model);
        if (remote.on()) {
          json params = {{"workspaceId", p.workspace_id},
                         {"threadId", p.thread_id},
                         {"text", p.text},
                         {"model", text_or_null(model)},
                         {"effort", text_or_null(p.effort)},
                         {"accessMode", text_or_null(p.access_mode)},
                         {"preferredLanguage", text_or_null(p.preferred_language)},
                         {"resumeSource", text_or_null(p.resume_source)},
                         {"resumeTurnId", text_or_null(p.resume_turn_id)},
                         {"images", nullptr}};
          // The images key is already present as null and is replaced only when a list was given,
          // so an empty list arrives as [] and stays distinct from no list. Each path is rewritten
          // into the form the remote side uses.
          if (p.images) {
            json images = json::array();
            for (const auto& image : *p.images) images.push_back(remote_backend::normalize_path_for_remote(image));
            params["images"] = std::move(images);
          }
          // These two keys are left out when unset, unlike the ones above, which are sent as null.
          if (unicode::trimmed_or_none(p.custom_spec_root)) params["customSpecRoot"] = *p.custom_spec_root;
          if (!p.collaboration_mode.is_null()) params["collaborationMode"] = p.collaboration_mode;
          return remote.call("send_user_message", params);
        }
        auto service = TRY(loaded(sessions));
        // Looked up once and reused for starting the session, for the request and for the session
        // key, so that all three refer to the same provider.
        auto profile = service->thread_provider_profile_id(p.workspace_id, p.thread_id);
        // Must come before the turn is sent, which works on the sessions already registered; a
        // failure to start ends the command here.
        TRY(service->ensure_codex_session_for_provider(p.workspace_id, profile));
        if (!model)
          model = ct::resolve_workspace_fallback_model(service->workspaces(), p.workspace_id, [&](std::string_view id) {
            return ct::model_list_core(service->sessions(), id);
          });
        // A null collaboration mode is turned into an empty optional, so the turn code does not
        // mistake JSON null for a mode.
        ct::TurnStartRequest request{.workspace_id = p.workspace_id,
                                     .thread_id = p.thread_id,
                                     .text = p.text,
                                     .provider_profile_id = profile,
                                     .model = model,
                                     .effort = p.effort,
                                     .access_mode = p.access_mode,
                                     .images = p.images,
                                     .collaboration_mode = p.collaboration_mode.is_null()
                                                               ? std::nullopt
                                                               : std::optional<json>(p.collaboration_mode),
                                     .preferred_language = p.preferred_language,
                                     .custom_spec_root = p.custom_spec_root,
                                     .mode_enforcement = service->mode_enforcement_enabled()};
        // A refused turn returns here, before a watch is started or a mode is announced to the
        // page.
        auto answer = TRY(ct::send_user_message_core(service->sessions(), request));

        auto key = ct::session_key_for_provider(p.workspace_id, profile);
        // Only this resume source starts a watch, and only with a scheduler. The turn is already
        // accepted, so a session that has gone meanwhile just skips the watch.
        if (p.resume_source == "queue-fusion-cutover" && scheduler)
          if (auto session = ct::get_session_clone(service->sessions(), key)) {
            // Kept in a local because the watch is handed a string_view into it; a temporary would
            // leave that view dangling.
            auto turn = unicode::trimmed_or_none(p.resume_turn_id);
            backend::app_server::ResumePendingTrigger trigger{backend::app_server::ResumeTriggerKind::QueueFusion, turn};
            (*session)->start_resume_pending_watch(*scheduler, emitter, p.thread_id,
                                                   turn ? std::optional<std::string_view>(*turn) : std::nullopt,
                                                   trigger);
          }
        // "code" is reported when the session is gone or has no mode stored for the thread.
        std::string runtime_mode = "code";
        std::optional<std::string> fallback;
        auto selected = selected_mode(p.collaboration_mode);
        if (auto session = ct::get_session_clone(service->sessions(), key)) {
          runtime_mode = (*session)->get_thread_effective_mode(p.thread_id).value_or("code");
          // A fallback is named only when the page chose a mode and the session does not support
          // modes; without a choice nothing was replaced.
          if (selected && !(*session)->collaboration_mode_supported.load())
            fallback = "collaboration_mode_capability_unsupported_prompt_fallback";
        }
        // The page calls the runtime's "code" mode "default". With "code" selected on a thread
        // that runs in "plan", the selected UI mode is "default" and the effective one is "plan".
        std::string ui_mode = runtime_mode == "plan" ? "plan" : "default";
        std::string selected_ui = !selected ? ui_mode : (*selected == "plan" ? "plan" : "default");
        // Each value is sent under a camelCase and a snake_case key; the two must be changed
        // together or readers of one spelling will see something different.
        json params = {{"threadId", p.thread_id},           {"thread_id", p.thread_id},
                       {"selectedUiMode", selected_ui},     {"selected_ui_mode", selected_ui},
                       {"effectiveRuntimeMode", runtime_mode}, {"effective_runtime_mode", runtime_mode},
                       {"effectiveUiMode", ui_mode},        {"effective_ui_mode", ui_mode},
                       {"fallbackReason", text_or_null(fallback)}, {"fallback_reason", text_or_null(fallback)}};
        emit_now(emitter, p.workspace_id, json{{"method", "collaboration/modeResolved"}, {"params", std::move(params)}});
        return answer;
      })));

  TRY((binder.bind<TurnInterruptParams, json>(
      "turn_interrupt", [=](const TurnInterruptParams& p) -> Result<json> {
    if (remote.on())
      return remote.call("turn_interrupt",
                         json{{"workspaceId", p.workspace_id}, {"threadId", p.thread_id}, {"turnId", p.turn_id}});
    auto service = TRY(loaded(sessions));
    auto profile = service->thread_provider_profile_id(p.workspace_id, p.thread_id);
    // The session is only looked up, not started; without one, the lookup's error is the answer.
    auto session =
        TRY(ct::get_session_clone(service->sessions(), ct::session_key_for_provider(p.workspace_id, profile)));
    return session->send_request("turn/interrupt", json{{"threadId", p.thread_id}, {"turnId", p.turn_id}});
  })));
  return {};
}

// Threads: start, resume, archive, and fork (into another provider's home too).
Status bind_threads(command_registry::Binder& binder, const CodexCommandDeps& deps) {
  // The lambdas below also use deps itself; [=] copies the object behind the reference, so its
  // callbacks stay valid after this function returns.
  auto remote = deps.remote;
  auto sessions = deps.sessions;

  TRY((binder.bind<StartThreadParams, json>(
      "start_thread", [=](const StartThreadParams& p) -> Result<json> {
    if (remote.on())
      return remote.call("start_thread", json{{"workspaceId", p.workspace_id},
                                              {"autoSession", p.auto_session},
                                              {"providerProfileId", text_or_null(p.provider_profile_id)}});
    // Both checks run before any session work, so a refused request starts no thread. A callback
    // that is not set skips its check, and in remote mode neither runs on this side.
    if (deps.check_auto_session && !p.auto_session.is_null()) TRY(deps.check_auto_session(p.auto_session));
    if (deps.check_provider_profile) TRY(deps.check_provider_profile(p.provider_profile_id));
    auto service = TRY(loaded(sessions));
    auto model = ct::resolve_workspace_fallback_model(service->workspaces(), p.workspace_id, [&](std::string_view id) {
      return ct::model_list_core(service->sessions(), id);
    });
    // A missing or blank profile selects the disk profile, unlike in fork_thread, where it selects
    // the source thread's profile.
    auto profile = unicode::trimmed_or_none(p.provider_profile_id).value_or(std::string(ct::kDiskProfile));
    auto answer = TRY(ct::start_thread_with_runtime_retry_for_provider(*service, model, profile, p.workspace_id));
    // The thread's id is known only from the answer. If none can be extracted, the answer is still
    // returned but nothing is recorded. A failed binding is ignored because the thread already
    // exists by then.
    if (auto thread = ct::extract_thread_id_from_response(answer)) {
      (void)service->record_provider_binding(p.workspace_id, *thread, profile);
      // Narrower than the check above: any non-null value is checked, but only an object is
      // recorded.
      if (p.auto_session.is_object() && deps.record_auto_session)
        deps.record_auto_session(p.workspace_id, *thread, p.auto_session);
    }
    return answer;
  })));

  TRY((binder.bind<ThreadParams, json>(
      "resume_thread", [=](const ThreadParams& p) -> Result<json> {
    if (remote.on())
      return remote.call("resume_thread", json{{"workspaceId", p.workspace_id}, {"threadId", p.thread_id}});
    auto service = TRY(loaded(sessions));
    auto profile = service->thread_provider_profile_id(p.workspace_id, p.thread_id);
    // The resume uses the same profile and works on registered sessions, so the session has to be
    // ensured first.
    TRY(service->ensure_codex_session_for_provider(p.workspace_id, profile));
    return ct::resume_thread_core(service->sessions(), p.workspace_id, p.thread_id, profile);
  })));

  TRY((binder.bind<ThreadParams, json>(
      "archive_thread", [=](const ThreadParams& p) -> Result<json> {
    if (remote.on())
      return remote.call("archive_thread", json{{"workspaceId", p.workspace_id}, {"threadId", p.thread_id}});
    auto service = TRY(loaded(sessions));
    auto profile = service->thread_provider_profile_id(p.workspace_id, p.thread_id);
    // An archive the user asked for makes sure a session runs and reports failure, whereas the one
    // before a delete does neither.
    TRY(service->ensure_codex_session_for_provider(p.workspace_id, profile));
    return ct::archive_thread_core(service->sessions(), p.workspace_id, p.thread_id, profile);
  })));

  TRY((binder.bind<ForkParams, json>(
      "fork_thread", [=](const ForkParams& p) -> Result<json> {
    if (remote.on())
      return remote.call("fork_thread", json{{"workspaceId", p.workspace_id},
                                             {"threadId", p.thread_id},
                                             {"messageId", text_or_null(p.message_id)},
                                             {"providerProfileId", text_or_null(p.provider_profile_id)},
                                             {"targetUserTurnIndex", number_or_null(p.target_user_turn_index)},
                                             {"targetUserMessageText", text_or_null(p.target_user_message_text)},
                                             {"targetUserMessageOccurrence",
                                              number_or_null(p.target_user_message_occurrence)},
                                             {"localUserMessageCount", number_or_null(p.local_user_message_count)}});
    if (deps.check_provider_profile) TRY(deps.check_provider_profile(p.provider_profile_id));
    auto service = TRY(loaded(sessions));
    // Both are needed to the end: the thread lives with the source provider, the child is to
    // belong to the target. Without a requested profile they are equal and the copying below is
    // skipped.
    auto source = service->thread_provider_profile_id(p.workspace_id, p.thread_id);
    auto target = unicode::trimmed_or_none(p.provider_profile_id).value_or(source);
    // The resolved profile is not used; the call is there to stop at a profile that does not
    // resolve, before a session is started or a thread forked.
    TRY(vendors::provider_profile::resolve_codex_provider_profile(target));
    // Both sessions are ensured before the fork, so a target that cannot start leaves no child
    // thread behind.
    if (target != source) TRY(service->ensure_codex_session_for_provider(p.workspace_id, target));
    TRY(service->ensure_codex_session_for_provider(p.workspace_id, source));
    ct::RewindTarget anchor_target{.message_id = p.message_id,
                                   .user_turn_index = p.target_user_turn_index,
                                   .message_text = p.target_user_message_text,
                                   .message_occurrence = p.target_user_message_occurrence,
                                   .local_user_message_count = p.local_user_message_count};
    // Reduces the page's description of the message to one id, asking the source provider's
    // session, which holds the thread.
    auto anchor = TRY(ct::resolve_fork_message_id(service->sessions(), p.workspace_id, p.thread_id, source, anchor_target));
    // The fork itself also runs on the source provider, even when the child is meant for another
    // one.
    auto forked = TRY(ct::fork_thread_core(service->sessions(), p.workspace_id, p.thread_id, source, anchor));
    auto child = ct::extract_thread_id_from_response(forked);
    // Without the child's id there is nothing to copy, bind or enrich, so the response goes back
    // unchanged.
    if (!child) return forked;
    if (target != source) {
      // The child was created in the source provider's home, so its history has to be copied
      // before the target can own it. The returned lineage lists what the target must load next.
      auto lineage = ct::copy_native_fork_history_to_selected_provider(service->workspaces(), p.workspace_id, *child,
                                                                      source, target);
      if (!lineage) {
        // The child stays in the source provider's home unbound: archive it there.
        (void)ct::archive_thread_core(service->sessions(), p.workspace_id, *child, source);
        return std::unexpected(lineage.error());
      }
      // By now the history is copied, so a failure to load it is only logged, and the binding and
      // the answer still follow.
      if (auto primed = ct::prime_provider_fork_lineage(*service, p.workspace_id, target, *lineage); !primed)
        log::warn("[fork_thread] forked-from threads not loaded on provider {}: {}", target, primed.error());
    }
    (void)service->record_provider_binding(p.workspace_id, *child, target);
    // The response may be moved from here because the child's id was extracted earlier.
    return ct::enrich_native_provider_fork_response(std::move(forked), *child, p.thread_id, source, target);
  })));
  return {};
}

// What the workspace's app-server reports: the account, its rate limits, models,
// collaboration modes, MCP servers.
Status bind_app_server_reads(command_registry::Binder& binder, const CodexCommandDeps& deps) {
  auto remote = deps.remote;
  auto sessions = deps.sessions;

  TRY((binder.bind<WorkspaceOnlyParams, json>(
      "account_read", [=](const WorkspaceOnlyParams& p) -> Result<json> {
    if (remote.on()) return remote.call("account_read", json{{"workspaceId", p.workspace_id}});
    auto service = TRY(loaded(sessions));
    // Stays empty when there is no session or the read fails; the account is then built from the
    // auth data in the Codex home alone, so neither case is an error.
    std::optional<json> answer;
    if (auto session = ct::get_session_clone(service->sessions(), p.workspace_id))
      // The app-server refuses this read without a params object.
      if (auto read = (*session)->send_request("account/read", json::object())) answer = std::move(*read);
    // Needed even when the app-server answered, so a home that cannot be determined fails the
    // command.
    auto home = TRY(ct::workspace_codex_home(service->workspaces(), p.workspace_id));
    return ct::build_account_response(answer ? &*answer : nullptr, ct::read_auth_account(home));
  })));

  TRY((binder.bind<WorkspaceOnlyParams, json>(
      "account_rate_limits", [=](const WorkspaceOnlyParams& p) -> Result<json> {
    if (remote.on()) return remote.call("account_rate_limits", json{{"workspaceId", p.workspace_id}});
    // This method is called with null params, where the list reads below pass an empty object. The
    // degraded payload is null as well.
    return passive_read(*TRY(loaded(sessions)), p.workspace_id, "account_rate_limits", "account/rateLimits/read",
                        nullptr, "rateLimits", nullptr);
  })));

  TRY((binder.bind<WorkspaceOnlyParams, json>(
      "model_list", [=](const WorkspaceOnlyParams& p) -> Result<json> {
    if (remote.on()) return remote.call("model_list", json{{"workspaceId", p.workspace_id}});
    // An empty array as the degraded payload lets the page read "data" as a list in either case.
    return passive_read(*TRY(loaded(sessions)), p.workspace_id, "model_list", "model/list", json::object(), "data",
                        json::array());
  })));

  TRY((binder.bind<WorkspaceOnlyParams, json>(
      "collaboration_mode_list", [=](const WorkspaceOnlyParams& p) -> Result<json> {
        if (remote.on()) return remote.call("collaboration_mode_list", json{{"workspaceId", p.workspace_id}});
        return passive_read(*TRY(loaded(sessions)), p.workspace_id, "collaboration_mode_list",
                            "collaborationMode/list", json::object(), "data", json::array());
      })));

  TRY((binder.bind<McpStatusParams, json>(
      "list_mcp_server_status", [=](const McpStatusParams& p) -> Result<json> {
    // Built ahead of the remote test because both paths send them; only the daemon also needs the
    // workspace id, which here selects the session instead.
    json params = {{"cursor", text_or_null(p.cursor)}, {"limit", number_or_null(p.limit)}};
    if (remote.on()) {
      params["workspaceId"] = p.workspace_id;
      return remote.call("list_mcp_server_status", params);
    }
    auto service = TRY(loaded(sessions));
    // No provider is named in the key, and a missing session is an error here, not a degraded
    // answer.
    auto session =
        TRY(ct::get_session_clone(service->sessions(), ct::session_key_for_provider(p.workspace_id, std::nullopt)));
    return session->send_request("mcpServerStatus/list", std::move(params));
  })));
  return {};
}

// Answers to what an agent asked (an approval, the user's input), Claude's or the app-server's.
Status bind_server_request_answers(command_registry::Binder& binder, const CodexCommandDeps& deps) {
  auto remote = deps.remote;
  auto sessions = deps.sessions;
  auto emitter = deps.emitter;
  auto* scheduler = deps.scheduler;

  TRY((binder.bind_ok<RespondParams>("respond_to_server_request", [=](const RespondParams& p) -> Status {
    const json& id = p.request_id.value;
    // An object with an "answers" key marks a reply to a question; an approval without that key
    // does not start a watch below.
    bool answers = p.result.is_object() && p.result.contains("answers");
    auto thread = unicode::trimmed_or_none(p.thread_id);
    auto turn = unicode::trimmed_or_none(p.turn_id);
    // Only string ids can match, so a numeric id such as 12 is not taken for a plan prompt.
    bool plan_prompt = id.is_string() && id.get_ref<const std::string&>().starts_with("tolvex-plan-");
    if (remote.on()) {
      TRY(remote.call("respond_to_server_request", json{{"workspaceId", p.workspace_id},
                                                        {"requestId", id},
                                                        {"result", p.result},
                                                        {"threadId", text_or_null(thread)},
                                                        {"turnId", text_or_null(turn)}}));
      return {};
    }
    // Claude is asked first, and it takes the answer only if it has this id pending. Otherwise the
    // answer goes on to the checks below, since a workspace may have both kinds of thread.
    if (deps.claude_session)
      if (auto claude = deps.claude_session(p.workspace_id)) {
        // Pending questions are tried before pending approvals, and the first match ends the
        // command with that call's status.
        if (claude->has_pending_user_input(id)) return claude->respond_to_user_input(id, p.result);
        if (claude->has_pending_approval_request(id)) return claude->respond_to_approval_request(id, p.result);
      }
    // A Claude thread's answer is never written to a Codex app-server.
    if (thread && thread->starts_with("claude:"))
      return Errf("no pending Claude request {} for thread {}", types::write_json(id, types::JsonForm::Answer), *thread);
    auto service = TRY(loaded(sessions));
    // An answer that names no thread goes to the disk profile's session.
    auto profile = thread ? service->thread_provider_profile_id(p.workspace_id, *thread) : std::string(ct::kDiskProfile);
    // Looks up without starting: the request came from a running session, and a new one would not
    // know its id.
    auto session = TRY(ct::get_session_clone(service->sessions(), ct::session_key_for_provider(p.workspace_id, profile)));
    // A plan-mode prompt the session made up itself is answered here.
    bool consumed =
        id.is_string() && session->take_synthetic_user_input_request(id.get_ref<const std::string&>()).has_value();
    // A prompt taken from the session's own list is not forwarded, because the app-server did not
    // issue that id. If sending fails, the command ends before a watch starts.
    if (!consumed) TRY(session->send_response(id, p.result));
    // The watch follows only a delivered reply to a question on a known thread. Approvals without
    // "answers" and plan prompts are left out, and the default trigger is used.
    if (answers && !plan_prompt && thread && scheduler)
      session->start_resume_pending_watch(*scheduler, emitter, *thread,
                                          turn ? std::optional<std::string_view>(*turn) : std::nullopt,
                                          backend::app_server::ResumePendingTrigger{});
    return {};
  })));
  return {};
}

// Thread titles kept by the page.
Status bind_titles(command_registry::Binder& binder, const CodexCommandDeps& deps) {
  auto remote = deps.remote;

  TRY((binder.bind<SetTitleParams, std::string>("set_thread_title", [=](const SetTitleParams& p) -> Result<std::string> {
    if (remote.on()) {
      auto answer = TRY(remote.call(
          "set_thread_title", json{{"workspaceId", p.workspace_id}, {"threadId", p.thread_id}, {"title", p.title}}));
      // The command promises a string, so a daemon answer of another type is refused here, before
      // get would throw on it.
      if (!answer.is_string()) return Err("Invalid set_thread_title response");
      return answer.get<std::string>();
    }
    // Uses neither sessions nor the application state, so titles can be set even when no session
    // service is loaded.
    return ct::upsert_thread_title_core(p.workspace_id, p.thread_id, p.title);
  })));

  TRY((binder.bind_ok<RenameTitleParams>(
      "rename_thread_title_key", [=](const RenameTitleParams& p) -> Status {
        if (remote.on()) {
          // Only success or failure matters; the body of the daemon's answer is discarded.
          TRY(remote.call("rename_thread_title_key", json{{"workspaceId", p.workspace_id},
                                                          {"oldThreadId", p.old_thread_id},
                                                          {"newThreadId", p.new_thread_id}}));
          return {};
        }
        return ct::rename_thread_title_core(p.workspace_id, p.old_thread_id, p.new_thread_id);
      })));
  return {};
}

// Deleting sessions: archived on the app-server first, then removed from disk.
Status bind_session_deletes(command_registry::Binder& binder, const CodexCommandDeps& deps) {
  auto remote = deps.remote;
  auto sessions = deps.sessions;

  TRY((binder.bind<DeleteSessionParams, AnswerOf<SessionDeleted>>(
      "delete_codex_session", [=](const DeleteSessionParams& p) -> Result<AnswerOf<SessionDeleted>> {
        // The daemon's answer is handed over through passed_on, not rebuilt field by field from
        // the local record.
        if (remote.on())
          return AnswerOf<SessionDeleted>::passed_on(TRY(remote.call(
              "delete_codex_session", json{{"workspaceId", p.workspace_id}, {"sessionId", p.session_id}})));
        auto service = TRY(loaded(sessions));
        // Trimmed first, so that the empty check, the path check and the deletion all see the same
        // text.
        std::string id(unicode::trim(p.session_id));
        if (id.empty()) return Err("session_id is required");
        // A path-like id reaches neither the app-server nor the disk.
        if (local_usage::session_delete::has_invalid_session_id(id)) return Err("invalid session_id");
        // Has to precede the removal, while the thread still exists on disk. Its result is only
        // reported; a failed archive does not stop the delete.
        bool archived = archive_before_delete(*service, p.workspace_id, id, "delete_codex_session");
        auto removed =
            TRY(local_usage::session_delete::delete_codex_session_for_workspace(service->workspaces(), p.workspace_id, id));
        // Reached only when the delete returned without an error; after a failed one the thread
        // keeps its mode and after_delete is not called.
        forget_deleted_thread_mode(*service, p.workspace_id, id);
        if (deps.after_delete) deps.after_delete(p.workspace_id, id);
        // The count decides the flag: 2 removed gives deleted true with a count of 2, and 0
        // removed is a successful answer with deleted false.
        return SessionDeleted{.archived_before_delete = archived, .deleted = removed > 0, .deleted_count = removed};
      })));

  TRY((binder.bind<DeleteSessionsParams, AnswerOf<SessionsDeleted>>(
      "delete_codex_sessions", [=](const DeleteSessionsParams& p) -> Result<AnswerOf<SessionsDeleted>> {
        if (remote.on())
          return AnswerOf<SessionsDeleted>::passed_on(TRY(remote.call(
              "delete_codex_sessions", json{{"workspaceId", p.workspace_id}, {"sessionIds", p.session_ids}})));
        auto service = TRY(loaded(sessions));
        std::vector<std::string> ids;
        // Blank entries are dropped and the rest trimmed, so " a ", "" and "b" leave "a" and "b"
        // in their order.
        for (const auto& raw : p.session_ids)
          if (auto t = unicode::trim(raw); !t.empty()) ids.emplace_back(t);
        // With nothing left to delete, the answer is an empty result list and neither the
        // app-server nor the disk is touched.
        if (ids.empty()) return SessionsDeleted{};
        // All ids are checked before the first archive, so one bad id refuses the whole batch: "a"
        // with "../b" archives and deletes nothing.
        for (const auto& id : ids)
          if (id.find('/') != std::string::npos || id.find('\\') != std::string::npos ||
              id.find("..") != std::string::npos)
            return Err("invalid session_id");
        // Keyed by id because the outcomes below are matched by session id and not by position.
        std::map<std::string, bool> archived;
        for (const auto& id : ids) archived[id] = archive_before_delete(*service, p.workspace_id, id, "delete_codex_sessions");
        auto outcomes =
            TRY(local_usage::session_delete::delete_codex_sessions_for_workspace(service->workspaces(), p.workspace_id, ids));
        SessionsDeleted answer;
        for (const auto& o : outcomes) {
          // Outcomes are handled one by one: a session that was not deleted keeps its mode and is
          // returned with its own error, without failing the others.
          if (o.deleted) {
            forget_deleted_thread_mode(*service, p.workspace_id, o.session_id);
            if (deps.after_delete) deps.after_delete(p.workspace_id, o.session_id);
          }
          // An outcome whose id is not in the map is reported as not archived. The method is not
          // set below and so keeps the record's default.
          auto it = archived.find(o.session_id);
          answer.results.push_back(SessionDeleteResult{.archived_before_delete = it != archived.end() && it->second,
                                                       .deleted = o.deleted,
                                                       .deleted_count = o.deleted_count,
                                                       .error = o.error,
                                                       .session_id = o.session_id});
        }
        return answer;
      })));
  return {};
}

// The Codex login and its cancel.
Status bind_login(command_registry::Binder& binder, const CodexCommandDeps& deps) {
  auto remote = deps.remote;
  auto sessions = deps.sessions;

  // Shared by the login handler, its detached thread and the cancel handler; a cancel reaches a
  // running login only because they all hold this same object.
  auto logins = std::make_shared<LoginCancels>();
  // A login waits up to two minutes on a thread of its own, not on a pool
  // thread; so does its forwarding to a daemon.
  TRY((binder.bind_later<WorkspaceOnlyParams, json>(
      "codex_login", [=](const WorkspaceOnlyParams& p, command_registry::Later<json> later) -> Status {
        if (remote.on()) {
          // The thread outlives the handler's parameters, so the workspace id is copied and the
          // reply handle is moved into the lambda. The status returned below only says that the
          // work was started; the real answer goes through later.
          core::spawn_detached("codex-login", [remote, workspace_id = p.workspace_id, later = std::move(later)] {
            later(guard([&] { return remote.call("codex_login", json{{"workspaceId", workspace_id}}); }, "codex_login"));
          });
          return {};
        }
        // A missing service is reported at once, before a thread is spawned.
        auto service = TRY(loaded(sessions));
        // Capturing the shared pointers keeps the service and the cancel list alive until the
        // login ends.
        core::spawn_detached("codex-login", [service, logins, workspace_id = p.workspace_id, later = std::move(later)] {
          later(guard([&] { return codex_login_core(*service, *logins, workspace_id); }, "codex_login"));
        });
        return {};
      })));
  TRY((binder.bind<WorkspaceOnlyParams, AnswerOf<LoginCanceled>>(
      "codex_login_cancel", [=](const WorkspaceOnlyParams& p) -> Result<AnswerOf<LoginCanceled>> {
        if (remote.on())
          return AnswerOf<LoginCanceled>::passed_on(
              TRY(remote.call("codex_login_cancel", json{{"workspaceId", p.workspace_id}})));
        // Cancels by workspace id, the same key the login was started with.
        return LoginCanceled{.canceled = logins->cancel(p.workspace_id)};
      })));
  return {};
}

}  // namespace

// The first group that fails ends the registration with its status, and the groups after it are
// not bound. The last three groups get the same deps as those above.
Status register_codex_commands(command_registry::Binder& binder, CodexCommandDeps deps) {
  TRY(bind_turns(binder, deps));
  TRY(bind_threads(binder, deps));
  TRY(bind_app_server_reads(binder, deps));
  TRY(bind_server_request_answers(binder, deps));
  TRY(bind_titles(binder, deps));
  TRY(bind_session_deletes(binder, deps));
  TRY(bind_login(binder, deps));
  TRY(register_compact_command(binder, deps));
  TRY(register_generator_commands(binder, deps));
  TRY(register_rewind_command(binder, deps));
  return {};
}

}  // namespace tolvex::codex_commands
