#include "backend/commands.h"

#include <nlohmann/json.hpp>

#include "backend/cli_doctor.h"
#include "backend/codex_launch_profile.h"
#include "command_registry/dispatcher.h"
#include "core/unicode.h"
#include "remote_backend/path.h"
#include "state/app_state.h"

namespace tolvex::backend {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;
using nlohmann::json;

namespace {

json text_or_null(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

// A program path as the daemon's machine names it.
json remote_path_or_null(const std::optional<std::string>& value) {
  return value ? json(remote_backend::normalize_path_for_remote(*value)) : json(nullptr);
}

// The daemon's answer as it came.
CommandAnswer forward(const CommandCall& call, std::string_view method, const json& params) {
  return AnswerValue(TRY(call.call_remote(method, params)));
}

Result<types::AppSettings> settings_snapshot(const CommandCall& call) {
  auto state = TRY(call.state());
  return state->app_settings.with([](const types::AppSettings& s) { return s; });
}

CommandAnswer codex_doctor(CommandCall& call) {
  auto bin = TRY(call.optional_param<std::string>("codexBin"));
  auto args = TRY(call.optional_param<std::string>("codexArgs"));
  if (call.remote_mode())
    return forward(call, "codex_doctor", {{"codexBin", remote_path_or_null(bin)}, {"codexArgs", text_or_null(args)}});
  auto settings = TRY(settings_snapshot(call));
  return AnswerValue(doctor::run_codex_doctor_with_settings(bin, args, settings));
}

CommandAnswer claude_doctor(CommandCall& call) {
  auto bin = TRY(call.optional_param<std::string>("claudeBin"));
  if (call.remote_mode()) return forward(call, "claude_doctor", {{"claudeBin", remote_path_or_null(bin)}});
  auto settings = TRY(settings_snapshot(call));
  return AnswerValue(doctor::run_claude_doctor_with_settings(bin, settings));
}

CommandAnswer preview_launch_profile(CommandCall& call) {
  auto bin = TRY(call.optional_param<std::string>("codexBin"));
  auto args = TRY(call.optional_param<std::string>("codexArgs"));
  auto workspace_id = TRY(call.optional_param<std::string>("workspaceId"));
  auto use_draft = TRY(call.param_or<bool>("useWorkspaceDraft", false));
  if (call.remote_mode()) {
    return forward(call, "codex_preview_launch_profile",
                   {{"codexBin", remote_path_or_null(bin)},
                    {"codexArgs", text_or_null(args)},
                    {"workspaceId", text_or_null(workspace_id)},
                    {"useWorkspaceDraft", use_draft}});
  }
  auto state = TRY(call.state());
  auto settings = state->app_settings.with([](const types::AppSettings& s) { return s; });
  std::string id = workspace_id ? std::string(unicode::trim(*workspace_id)) : std::string();
  if (id.empty())
    return AnswerValue(TRY(codex_launch_profile::preview_global_codex_launch_profile(bin, args, settings)));
  auto workspaces = state->workspaces.with([](const storage::WorkspaceMap& map) { return map; });
  return AnswerValue(TRY(
      codex_launch_profile::preview_workspace_codex_launch_profile(id, bin, args, use_draft, workspaces, settings)));
}

}  // namespace

Status register_backend_cli_commands(command_registry::CommandRegistry& registry) {
  TRY(registry.add_async("codex_doctor", codex_doctor));
  TRY(registry.add_async("claude_doctor", claude_doctor));
  TRY(registry.add_async("codex_preview_launch_profile", preview_launch_profile));
  return {};
}

}  // namespace tolvex::backend
