/*
 * Registers four backend commands and describes their parameters, and the reload result, with
 * record schemas. Each handler first asks whether remote mode is on. If so, it sends the call to
 * the daemon, with program paths normalized for that machine; otherwise it works locally through
 * the callbacks in the deps. A callback that is not set becomes a "not loaded" error, and TRY
 * hands errors back to the caller.
 */
#include "backend/commands.h"

#include <nlohmann/json.hpp>

#include "agent_cli/doctor.h"
#include "agent_cli/codex_launch_profile.h"
#include "command_registry/binder.h"
#include "core/json_util.h"
#include "core/unicode.h"
#include "remote_backend/path.h"
#include "types/json_io.h"

namespace tolvex::backend {

struct CodexDoctorParams {
  std::optional<std::string> codex_bin;
  std::optional<std::string> codex_args;
};
struct ClaudeDoctorParams {
  std::optional<std::string> claude_bin;
};
// In a local preview, a blank workspace_id counts as none, and use_workspace_draft has an effect
// only together with a workspace.
struct LaunchPreviewParams {
  std::optional<std::string> codex_bin;
  std::optional<std::string> codex_args;
  std::optional<std::string> workspace_id;
  bool use_workspace_draft = false;
};

}  // namespace tolvex::backend

// The traits have to be declared before the schema definitions below and before the bind calls
// that rely on them.
TOLVEX_DECLARE_RECORD(tolvex::backend::CodexDoctorParams);
TOLVEX_DECLARE_RECORD(tolvex::backend::ClaudeDoctorParams);
TOLVEX_DECLARE_RECORD(tolvex::backend::LaunchPreviewParams);

// Defined outside tolvex::backend because C++ allows a member of tolvex::types to be defined only
// in a namespace that encloses it.
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::backend::CodexDoctorParams>::schema() {
  using P = tolvex::backend::CodexDoctorParams;
  // These key names are also spelled out by hand in the remote branch of codex_doctor. Rename them
  // in both places, or local and remote calls will disagree.
  static const RecordSchema schema = make_record_schema<P>(
      "CodexDoctorParams", {field<&P::codex_bin>("codexBin"), field<&P::codex_args>("codexArgs")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::backend::ClaudeDoctorParams>::schema() {
  using P = tolvex::backend::ClaudeDoctorParams;
  static const RecordSchema schema = make_record_schema<P>("ClaudeDoctorParams", {field<&P::claude_bin>("claudeBin")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::backend::LaunchPreviewParams>::schema() {
  using P = tolvex::backend::LaunchPreviewParams;
  // The same four keys are repeated in the remote branch of preview_launch_profile and must stay
  // equal.
  static const RecordSchema schema = make_record_schema<P>(
      "LaunchPreviewParams", {field<&P::codex_bin>("codexBin"), field<&P::codex_args>("codexArgs"),
                              field<&P::workspace_id>("workspaceId"),
                              field<&P::use_workspace_draft>("useWorkspaceDraft")});
  return schema;
}

namespace tolvex::backend {

using nlohmann::json;

namespace {

// A program path as the daemon's machine names it.
json remote_path_or_null(const std::optional<std::string>& value) {
  // An unset path is sent as an explicit null, so the key is present in the request either way.
  return value ? json(remote_backend::normalize_path_for_remote(*value)) : json(nullptr);
}

// The daemon's answer as it came.
Result<json> forward(const BackendCommandDeps& deps, std::string_view method, const json& params) {
  // A failed call stays an error; nothing here falls back to a local run.
  return deps.remote.call(method, params);
}

constexpr std::string_view kNotLoaded = "the application state is not loaded";

// Turns a missing callback into an error result, so the handlers need no check of their own before
// asking for settings.
Result<types::AppSettings> settings_snapshot(const BackendCommandDeps& deps) {
  if (!deps.settings) return Err(std::string(kNotLoaded));
  return deps.settings();
}

using DoctorAnswer = command_registry::AnswerOf<agent_cli::DoctorReport>;

// In remote mode the local settings are not read, and the daemon's JSON is passed on without being
// converted to a DoctorReport here.
Result<DoctorAnswer> codex_doctor(const CodexDoctorParams& p, const BackendCommandDeps& deps) {
  if (deps.remote.on())
    return DoctorAnswer::passed_on(TRY(forward(
        deps, "codex_doctor",
        {{"codexBin", remote_path_or_null(p.codex_bin)}, {"codexArgs", json_util::text_or_null(p.codex_args)}})));
  auto settings = TRY(settings_snapshot(deps));
  // The report is not unwrapped with TRY, so once the settings are loaded this path has no error
  // return of its own.
  return DoctorAnswer(agent_cli::run_codex_doctor_with_settings(p.codex_bin, p.codex_args, settings));
}

Result<DoctorAnswer> claude_doctor(const ClaudeDoctorParams& p, const BackendCommandDeps& deps) {
  if (deps.remote.on())
    return DoctorAnswer::passed_on(
        TRY(forward(deps, "claude_doctor", {{"claudeBin", remote_path_or_null(p.claude_bin)}})));
  auto settings = TRY(settings_snapshot(deps));
  return DoctorAnswer(agent_cli::run_claude_doctor_with_settings(p.claude_bin, settings));
}

using PreviewAnswer = command_registry::AnswerOf<agent_cli::LaunchProfilePreview>;

// The remote branch sends the workspace id untrimmed and leaves the choice between global and
// workspace preview to the daemon.
Result<PreviewAnswer> preview_launch_profile(const LaunchPreviewParams& p, const BackendCommandDeps& deps) {
  if (deps.remote.on()) {
    return PreviewAnswer::passed_on(TRY(forward(deps, "codex_preview_launch_profile",
                                                {{"codexBin", remote_path_or_null(p.codex_bin)},
                                                 {"codexArgs", json_util::text_or_null(p.codex_args)},
                                                 {"workspaceId", json_util::text_or_null(p.workspace_id)},
                                                 {"useWorkspaceDraft", p.use_workspace_draft}})));
  }
  auto settings = TRY(settings_snapshot(deps));
  // An id of " ws-1 " becomes "ws-1", while "  " becomes empty and selects the global preview,
  // just like an absent id.
  std::string id = p.workspace_id ? std::string(unicode::trim(*p.workspace_id)) : std::string();
  if (id.empty()) return PreviewAnswer(TRY(agent_cli::preview_global_codex_launch_profile(p.codex_bin, p.codex_args, settings)));
  // Checked only now, so a global preview works even when no workspace source is set.
  if (!deps.workspaces) return Err(std::string(kNotLoaded));
  auto workspaces = TRY(deps.workspaces());
  return PreviewAnswer(TRY(agent_cli::preview_workspace_codex_launch_profile(id, p.codex_bin, p.codex_args,
                                                                             p.use_workspace_draft, workspaces, settings)));
}

// Unlike the other handlers, this one converts the daemon's answer into the result record, so an
// answer that does not fit is an error instead of being passed on.
Result<CodexRuntimeReloadResult> reload_codex_runtime_config(const BackendCommandDeps& deps) {
  if (deps.remote.on()) {
    auto answer = TRY(deps.remote.call("reload_codex_runtime_config", json::object()));
    return types::record_from_json_value<CodexRuntimeReloadResult>(answer);
  }
  if (!deps.reload) return Err(std::string(kNotLoaded));
  return deps.reload();
}

}  // namespace

// The handlers share one const copy of the deps, which lives as long as any of them. The first
// failed bind ends the registration, and commands bound before it are not removed here.
Status register_backend(command_registry::Binder& binder, BackendCommandDeps deps) {
  auto shared = std::make_shared<const BackendCommandDeps>(std::move(deps));
  // The extra parentheses are needed: without them the preprocessor would split the TRY argument
  // at the comma between the template arguments.
  TRY((binder.bind<CodexDoctorParams, DoctorAnswer>(
      "codex_doctor", [shared](const CodexDoctorParams& p) { return codex_doctor(p, *shared); })));
  TRY((binder.bind<ClaudeDoctorParams, DoctorAnswer>(
      "claude_doctor", [shared](const ClaudeDoctorParams& p) { return claude_doctor(p, *shared); })));
  TRY((binder.bind<LaunchPreviewParams, PreviewAnswer>(
      "codex_preview_launch_profile",
      [shared](const LaunchPreviewParams& p) { return preview_launch_profile(p, *shared); })));
  TRY((binder.bind<command_registry::NoParams, CodexRuntimeReloadResult>(
      "reload_codex_runtime_config", [shared] { return reload_codex_runtime_config(*shared); })));
  return {};
}

}  // namespace tolvex::backend

using tolvex::backend::CodexRuntimeReloadResult;

// Used for the local result and for reading the daemon's answer, so a renamed key breaks the
// exchange with a daemon that still uses the old one. Only message is not marked as required.
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<CodexRuntimeReloadResult>::schema() {
  static const RecordSchema schema = make_record_schema<CodexRuntimeReloadResult>(
      "CodexRuntimeReloadResult",
      {field<&CodexRuntimeReloadResult::status>("status", Presence::Required),
       field<&CodexRuntimeReloadResult::stage>("stage", Presence::Required),
       field<&CodexRuntimeReloadResult::restarted_sessions>("restartedSessions", Presence::Required),
       field<&CodexRuntimeReloadResult::message>("message")});
  return schema;
}
