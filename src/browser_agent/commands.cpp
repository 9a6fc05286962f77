/*
 * Binds the browser agent's command names to handlers that unpack a parameter record and pass it
 * on to the sessions, capture, evidence or dock functions. The records carry the arguments, and
 * their schemas give the wire names and mark which fields are required. The handlers that need
 * state share one BrowserAgentState through a shared_ptr, so it lives as long as a handler or a
 * running capture holds it. Settings are read again at the time of a call, so a changed setting
 * takes effect without registering again. Captures answer later from their own thread, and the
 * dock commands answer with an error when there is no window system.
 */
#include "browser_agent/commands.h"

#include "browser_agent/dock.h"
#include "browser_agent/platform.h"
#include "browser_agent/url_policy.h"
#include "command_registry/binder.h"
#include "core/executor.h"
#include "types/app_settings.h"

namespace tolvex::browser_agent {

struct RouteParams {
  std::string requested_capability;
  bool user_override = false;
};
struct ValidateUrlParams {
  std::string url;
  std::optional<std::string> workspace_id;
};
// The arguments sit one level down, under the key "request", as in {"request": {...}}. The update,
// action and mount records have the same shape.
struct CreateSessionParams {
  CreateBrowserSessionRequest request;
};
// Shared by the session list and the evidence list. An absent workspace is handed on as nullopt,
// which for evidence means the records of all workspaces.
struct WorkspaceFilterParams {
  std::optional<std::string> workspace_id;
};
struct UpdateSessionParams {
  UpdateBrowserSessionRequest request;
};
struct SessionIdParams {
  std::string browser_session_id;
};
struct CleanupSessionsParams {
  std::optional<std::uint64_t> max_closed_age_ms;
};
struct ActionParams {
  BrowserActionRequest request;
};
struct MountParams {
  BrowserWebviewMountRequest request;
};
struct OpenWindowParams {
  std::string browser_session_id;
  std::optional<std::string> locale;
};
// A caller may name the time the cleanup judges by; without it the session registry's clock is
// used.
struct EvidenceCleanupParams {
  std::optional<std::uint64_t> now;
};
struct CodeCandidatesParams {
  BrowserContextSnapshot snapshot;
};
struct SyncBoundsParams {
  std::string browser_session_id;
  BrowserWebviewBounds bounds;
};

}  // namespace tolvex::browser_agent

// These stand at global scope and ahead of the schema definitions, which define the members of the
// traits declared here. A new parameter record needs both a line here and a schema below before a
// command can be bound with it.
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::RouteParams);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::ValidateUrlParams);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::CreateSessionParams);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::WorkspaceFilterParams);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::UpdateSessionParams);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::SessionIdParams);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::CleanupSessionsParams);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::SyncBoundsParams);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::MountParams);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::ActionParams);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::OpenWindowParams);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::EvidenceCleanupParams);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::CodeCandidatesParams);

namespace tolvex::types {

using namespace tolvex::browser_agent;

// The schema is a function-local static: it is built on the first call, initialised once even when
// threads race for it, and handed out by reference for the rest of the run. The string beside a
// member is its wire name, so user_override is read from "userOverride". Renaming the member is
// harmless to callers; changing the string is not.
const RecordSchema& RecordTraits<RouteParams>::schema() {
  using P = RouteParams;
  static const RecordSchema schema = make_record_schema<P>(
      "RouteParams", {field<&P::requested_capability>("requestedCapability", Presence::Required),
                      field<&P::user_override>("userOverride", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<ValidateUrlParams>::schema() {
  using P = ValidateUrlParams;
  // Only url is marked Required. workspaceId takes the default presence of field() and lands in an
  // optional, so the handler can tell a missing workspace from a given one.
  static const RecordSchema schema = make_record_schema<P>(
      "ValidateUrlParams",
      {field<&P::url>("url", Presence::Required), field<&P::workspace_id>("workspaceId")});
  return schema;
}

const RecordSchema& RecordTraits<CreateSessionParams>::schema() {
  using P = CreateSessionParams;
  static const RecordSchema schema =
      make_record_schema<P>("CreateSessionParams", {field<&P::request>("request", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<WorkspaceFilterParams>::schema() {
  using P = WorkspaceFilterParams;
  static const RecordSchema schema =
      make_record_schema<P>("WorkspaceFilterParams", {field<&P::workspace_id>("workspaceId")});
  return schema;
}

const RecordSchema& RecordTraits<UpdateSessionParams>::schema() {
  using P = UpdateSessionParams;
  static const RecordSchema schema =
      make_record_schema<P>("UpdateSessionParams", {field<&P::request>("request", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<SessionIdParams>::schema() {
  using P = SessionIdParams;
  static const RecordSchema schema = make_record_schema<P>(
      "SessionIdParams", {field<&P::browser_session_id>("browserSessionId", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<CleanupSessionsParams>::schema() {
  using P = CleanupSessionsParams;
  static const RecordSchema schema =
      make_record_schema<P>("CleanupSessionsParams", {field<&P::max_closed_age_ms>("maxClosedAgeMs")});
  return schema;
}

const RecordSchema& RecordTraits<SyncBoundsParams>::schema() {
  using P = SyncBoundsParams;
  static const RecordSchema schema = make_record_schema<P>(
      "SyncBoundsParams", {field<&P::browser_session_id>("browserSessionId", Presence::Required),
                           field<&P::bounds>("bounds", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<ActionParams>::schema() {
  using P = ActionParams;
  static const RecordSchema schema =
      make_record_schema<P>("ActionParams", {field<&P::request>("request", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<MountParams>::schema() {
  using P = MountParams;
  static const RecordSchema schema =
      make_record_schema<P>("MountParams", {field<&P::request>("request", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<OpenWindowParams>::schema() {
  using P = OpenWindowParams;
  // The locale is left without Presence::Required, so a window can be opened without naming a
  // language; the stored toolbar locale is then set to none.
  static const RecordSchema schema = make_record_schema<P>(
      "OpenWindowParams",
      {field<&P::browser_session_id>("browserSessionId", Presence::Required), field<&P::locale>("locale")});
  return schema;
}

const RecordSchema& RecordTraits<EvidenceCleanupParams>::schema() {
  using P = EvidenceCleanupParams;
  static const RecordSchema schema = make_record_schema<P>("EvidenceCleanupParams", {field<&P::now>("now")});
  return schema;
}

const RecordSchema& RecordTraits<CodeCandidatesParams>::schema() {
  using P = CodeCandidatesParams;
  static const RecordSchema schema =
      make_record_schema<P>("CodeCandidatesParams", {field<&P::snapshot>("snapshot", Presence::Required)});
  return schema;
}

}  // namespace tolvex::types

namespace tolvex::browser_agent {

// Members are initialised in the order the struct declares them, and this list relies on it. The
// registry must exist before the patch queue that shares it. In the list, emitter means the
// parameter: it is copied into the queue first and moved into the member last. Declaring the
// emitter member ahead of patches would hand the queue a moved-from, null pointer.
BrowserAgentState::BrowserAgentState(const core::Clock* clock, std::shared_ptr<event_sink::FrontendEmitter> emitter)
    : sessions(std::make_shared<SessionRegistry>(clock)),
      patches(std::make_shared<PatchQueue>(sessions, emitter)),
      emitter(std::move(emitter)) {}

using command_registry::NoParams;

// Each TRY stops at the first binding that fails and returns its error; the commands bound before
// it are not taken back here.
Status register_browser_agent(command_registry::Binder& binder, BrowserAgentDeps deps) {
  // A state handed in is used as it is, and deps.emitter then plays no part. Otherwise a new state
  // is made over that emitter, with a null clock passed to its session registry.
  auto state = deps.state ? deps.state : std::make_shared<BrowserAgentState>(nullptr, deps.emitter);
  auto read_settings = deps.settings;
  // Handlers hold this function and not a settings value, so each call sees the settings of that
  // moment. Without a reader it works from a default AppSettings.
  auto settings = [read_settings] {
    return effective_settings(read_settings ? read_settings() : types::AppSettings{});
  };
  auto shell = deps.shell;

  TRY((binder.bind<NoParams, BrowserAgentSettings>("get_browser_agent_settings", settings)));
  TRY((binder.bind<NoParams, BrowserPlatformCapability>("get_browser_agent_platform_capability",
                                                        [] { return current_platform_capability(); })));
  TRY((binder.bind<NoParams, BrowserAgentStatus>(
      "get_browser_agent_status", [settings] { return agent_status(settings(), current_platform_capability()); })));
  TRY((binder.bind<RouteParams, BrowserProviderRouteDecision>(
      "route_browser_agent_provider", [settings](const RouteParams& p) {
        return default_route_decision(p.requested_capability, settings(), p.user_override,
                                      current_platform_capability());
      })));
  // Captures neither state nor settings: the verdict is asked for with the URL and the workspace
  // alone.
  TRY((binder.bind<ValidateUrlParams, BrowserUrlValidationResult>(
      "validate_browser_agent_url",
      [](const ValidateUrlParams& p) { return validate_browser_url_for_workspace(p.url, p.workspace_id); })));

  TRY((binder.bind<CreateSessionParams, BrowserSession>(
      "create_browser_agent_session",
      [state, settings](const CreateSessionParams& p) { return state->sessions->create(p.request, settings()); })));
  TRY((binder.bind<WorkspaceFilterParams, std::vector<BrowserSession>>(
      "list_browser_agent_sessions",
      [state](const WorkspaceFilterParams& p) { return state->sessions->list(p.workspace_id); })));
  TRY((binder.bind<UpdateSessionParams, BrowserSession>(
      "update_browser_agent_session",
      [state](const UpdateSessionParams& p) { return state->sessions->update(p.request); })));
  TRY((binder.bind<SessionIdParams, BrowserSession>(
      "close_browser_agent_session", [state, shell](const SessionIdParams& p) {
        // shell.get() is null without a window system. Unlike the dock commands below, closing is
        // not refused then, so a session can still be closed. The lambda's own shared_ptr keeps
        // the raw pointer valid during the call.
        return state->sessions->close(p.browser_session_id, state->renderers, shell.get());
      })));
  TRY((binder.bind<CleanupSessionsParams, BrowserSessionCleanupResult>(
      "cleanup_browser_agent_sessions",
      [state](const CleanupSessionsParams& p) { return state->sessions->cleanup(p.max_closed_age_ms); })));
  TRY((binder.bind<ActionParams, BrowserActionResult>(
      "run_browser_agent_action", [state, shell, settings](const ActionParams& p) {
        // Read once into a local, so the context carries one set of values even if the saved
        // settings change while the action runs.
        auto effective = settings();
        return run_browser_agent_action(ActionContext{.settings = effective,
                                                      .sessions = *state->sessions,
                                                      .renderers = state->renderers,
                                                      .shell = shell.get(),
                                                      .ids = state->action_ids},
                                        p.request);
      })));

  // A capture waits for the page for seconds: it runs on its own thread and
  // answers when done.
  auto capture = [state, shell, settings](const SessionIdParams& p,
                                          command_registry::Later<BrowserContextSnapshot> later) {
    // The thread outlives this call, so it owns what it uses: the session id is copied out of p,
    // and the state and shell are held by shared_ptr. Capturing p by reference would leave the
    // thread reading a parameter record that may be gone.
    core::spawn_detached("browser-capture", [state, shell, settings, id = p.browser_session_id, later] {
      // Most of these fields are references or raw pointers into the state and shell that the
      // thread's lambda holds, so the context must not outlive that lambda. Settings go in as the
      // function, not as a value.
      CaptureContext context{.sessions = *state->sessions,
                             .renderers = state->renderers,
                             .shell = shell.get(),
                             .bridge = state->captures,
                             .evidence = state->evidence,
                             .ids = state->snapshot_ids,
                             .settings = settings};
      // The whole Result is passed on, so a capture that fails or times out answers its caller
      // with the error.
      later(capture_browser_agent_snapshot(context, id));
    });
  };
  // The three names share one handler, so a refresh is a full new capture and not a lookup of an
  // earlier snapshot.
  for (const char* name :
       {"capture_browser_agent_snapshot", "capture_browser_agent_snapshot_v2", "refresh_browser_agent_snapshot"})
    TRY((binder.bind_later<SessionIdParams, BrowserContextSnapshot>(name, capture)));
  TRY((binder.bind<WorkspaceFilterParams, std::vector<BrowserEvidenceRecord>>(
      "list_browser_agent_evidence", [state](const WorkspaceFilterParams& p) {
        // Expiry is judged by the session registry's clock, so a state built with its own clock
        // governs sessions and evidence alike.
        return list_browser_agent_evidence(state->evidence, p.workspace_id, state->sessions->now());
      })));
  TRY((binder.bind<EvidenceCleanupParams, BrowserEvidenceCleanupResult>(
      "cleanup_browser_agent_evidence", [state](const EvidenceCleanupParams& p) {
        // A given now replaces the registry's clock. The clock is read in either case, because the
        // argument of value_or is evaluated before the call.
        return cleanup_browser_agent_evidence(state->evidence, p.now.value_or(state->sessions->now()));
      })));
  // Nothing is computed here: the candidates already stored in the snapshot the caller sends are
  // returned as they are, and the registry is not consulted.
  TRY((binder.bind<CodeCandidatesParams, std::vector<BrowserCodeCandidate>>(
      "generate_browser_agent_code_candidates",
      [](const CodeCandidatesParams& p) { return p.snapshot.code_candidates; })));

  // Without a window system (a program without windows) the dock's commands
  // are bound and say so.
  DockContext dock{.state = state, .shell = shell, .settings = settings};
  // The bare Err converts to both Result<BrowserSession> and Status, so one helper serves all four
  // dock commands. Their lambdas spell out the return type because their branches return different
  // types.
  auto no_shell = [] { return Err("the window system is not available"); };
  TRY((binder.bind<MountParams, BrowserSession>(
      "mount_browser_agent_webview", [dock, no_shell](const MountParams& p) -> Result<BrowserSession> {
        // The mount and window functions use dock.shell without testing it, so this check has to
        // come first.
        if (!dock.shell) return no_shell();
        return mount_browser_agent_webview(dock, p.request);
      })));
  TRY((binder.bind<OpenWindowParams, BrowserSession>(
      "open_browser_agent_window", [dock, no_shell](const OpenWindowParams& p) -> Result<BrowserSession> {
        if (!dock.shell) return no_shell();
        return open_browser_agent_window(dock, p.browser_session_id, p.locale);
      })));
  TRY(binder.bind_ok<SyncBoundsParams>("sync_browser_agent_webview_bounds",
                                       [shell, no_shell](const SyncBoundsParams& p) -> Status {
                                         // The bounds and hide functions take the shell by
                                         // reference, so null must be turned away before it is
                                         // dereferenced.
                                         if (!shell) return no_shell();
                                         return sync_browser_agent_webview_bounds(*shell, p.browser_session_id,
                                                                                  p.bounds);
                                       }));
  // The session id is part of the command's parameters but is not used: there is one dock webview
  // label, so whichever session it shows is hidden.
  TRY(binder.bind_ok<SessionIdParams>("hide_browser_agent_webview", [shell, no_shell](const SessionIdParams&) -> Status {
    if (!shell) return no_shell();
    return hide_browser_agent_webview(*shell);
  }));
  return {};
}

}  // namespace tolvex::browser_agent
