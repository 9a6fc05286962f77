#include "backend/commands.h"

#include <nlohmann/json.hpp>

#include "agent_cli/doctor.h"
#include "agent_cli/codex_launch_profile.h"
#include "command_registry/dispatcher.h"
#include "core/json_util.h"
#include "core/unicode.h"
#include "remote_backend/path.h"
#include "types/json_io.h"

namespace tolvex::backend {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;
using nlohmann::json;

namespace {

// A program path as the daemon's machine names it.
json remote_path_or_null(const std::optional<std::string>& value) {
  return value ? json(remote_backend::normalize_path_for_remote(*value)) : json(nullptr);
}

// The daemon's answer as it came.
CommandAnswer forward(const BackendCommandDeps& deps, std::string_view method, const json& params) {
  return AnswerValue(TRY(deps.remote.call(method, params)));
}

constexpr std::string_view kNotLoaded = "the application state is not loaded";

Result<types::AppSettings> settings_snapshot(const BackendCommandDeps& deps) {
  if (!deps.settings) return Err(std::string(kNotLoaded));
  return deps.settings();
}

CommandAnswer codex_doctor(CommandCall& call, const BackendCommandDeps& deps) {
  auto bin = TRY(call.optional_param<std::string>("codexBin"));
  auto args = TRY(call.optional_param<std::string>("codexArgs"));
  if (deps.remote.on())
    return forward(deps, "codex_doctor", {{"codexBin", remote_path_or_null(bin)}, {"codexArgs", json_util::text_or_null(args)}});
  auto settings = TRY(settings_snapshot(deps));
  return AnswerValue(agent_cli::run_codex_doctor_with_settings(bin, args, settings));
}

CommandAnswer claude_doctor(CommandCall& call, const BackendCommandDeps& deps) {
  auto bin = TRY(call.optional_param<std::string>("claudeBin"));
  if (deps.remote.on()) return forward(deps, "claude_doctor", {{"claudeBin", remote_path_or_null(bin)}});
  auto settings = TRY(settings_snapshot(deps));
  return AnswerValue(agent_cli::run_claude_doctor_with_settings(bin, settings));
}

CommandAnswer preview_launch_profile(CommandCall& call, const BackendCommandDeps& deps) {
  auto bin = TRY(call.optional_param<std::string>("codexBin"));
  auto args = TRY(call.optional_param<std::string>("codexArgs"));
  auto workspace_id = TRY(call.optional_param<std::string>("workspaceId"));
  auto use_draft = TRY(call.param_or<bool>("useWorkspaceDraft", false));
  if (deps.remote.on()) {
    return forward(deps, "codex_preview_launch_profile",
                   {{"codexBin", remote_path_or_null(bin)},
                    {"codexArgs", json_util::text_or_null(args)},
                    {"workspaceId", json_util::text_or_null(workspace_id)},
                    {"useWorkspaceDraft", use_draft}});
  }
  auto settings = TRY(settings_snapshot(deps));
  std::string id = workspace_id ? std::string(unicode::trim(*workspace_id)) : std::string();
  if (id.empty())
    return AnswerValue(TRY(agent_cli::preview_global_codex_launch_profile(bin, args, settings)));
  if (!deps.workspaces) return Err(std::string(kNotLoaded));
  auto workspaces = TRY(deps.workspaces());
  return AnswerValue(TRY(
      agent_cli::preview_workspace_codex_launch_profile(id, bin, args, use_draft, workspaces, settings)));
}

Result<CodexRuntimeReloadResult> reload_codex_runtime_config(const BackendCommandDeps& deps) {
  if (deps.remote.on()) {
    auto answer = TRY(deps.remote.call("reload_codex_runtime_config", json::object()));
    return types::record_from_json_value<CodexRuntimeReloadResult>(answer);
  }
  if (!deps.reload) return Err(std::string(kNotLoaded));
  return deps.reload();
}

}  // namespace

Status register_backend(command_registry::Binder& binder, BackendCommandDeps deps) {
  auto shared = std::make_shared<const BackendCommandDeps>(std::move(deps));
  TRY(binder.bind_command("codex_doctor", [shared](CommandCall& call) { return codex_doctor(call, *shared); }));
  TRY(binder.bind_command("claude_doctor", [shared](CommandCall& call) { return claude_doctor(call, *shared); }));
  TRY(binder.bind_command("codex_preview_launch_profile",
                          [shared](CommandCall& call) { return preview_launch_profile(call, *shared); }));
  TRY((binder.bind<command_registry::NoParams, CodexRuntimeReloadResult>(
      "reload_codex_runtime_config", [shared] { return reload_codex_runtime_config(*shared); })));
  return {};
}

}  // namespace tolvex::backend

using tolvex::backend::CodexRuntimeReloadResult;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<CodexRuntimeReloadResult>::schema() {
  static const RecordSchema schema = make_record_schema<CodexRuntimeReloadResult>(
      "CodexRuntimeReloadResult",
      {field<&CodexRuntimeReloadResult::status>("status", Presence::Required),
       field<&CodexRuntimeReloadResult::stage>("stage", Presence::Required),
       field<&CodexRuntimeReloadResult::restarted_sessions>("restartedSessions", Presence::Required),
       field<&CodexRuntimeReloadResult::message>("message")});
  return schema;
}
