/*
 * Answers the Codex settings commands by resolving the default Codex home and leaving the
 * config.toml work to the config functions. The set and restore commands write first and then
 * build their answer through the same status path as the plain query, so the caller sees what the
 * file says after the change. An error at any step becomes the command's answer.
 */
#include "codex/commands.h"

#include <nlohmann/json.hpp>

#include "codex/config.h"
#include "codex/home.h"
#include "command_registry/dispatcher.h"

namespace tolvex::codex {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;

Result<std::string> codex_config_path() {
  auto home = home::resolve_default_codex_home();
  if (!home) return Err("Unable to resolve CODEX_HOME");
  return (*home / "config.toml").string();
}

Result<types::CodexUnifiedExecExternalStatus> unified_exec_external_status() {
  types::CodexUnifiedExecExternalStatus status;
  status.official_default_enabled = true;
  auto home = home::resolve_default_codex_home();
  // Still a success: the answer keeps official_default_enabled, while the path and override fields
  // stay at their defaults.
  if (!home) return status;
  status.config_path = (*home / "config.toml").string();
  auto found = TRY(config::inspect_unified_exec_override());
  status.has_explicit_unified_exec = found.has_explicit;
  status.explicit_unified_exec_value = found.value;
  return status;
}

namespace {

CommandAnswer status_answer() { return AnswerValue::of(TRY(unified_exec_external_status())); }

}  // namespace

Status register_codex_commands(command_registry::CommandRegistry& registry) {
  TRY(registry.add_async("get_codex_unified_exec_external_status",
                         [](CommandCall&) -> CommandAnswer { return status_answer(); }));
  TRY(registry.add_async("set_codex_unified_exec_official_override", [](CommandCall& call) -> CommandAnswer {
    auto enabled = TRY(call.param<bool>("enabled"));
    // Must come before status_answer, which reads the file again. Without a Codex home this write
    // succeeds and changes nothing.
    TRY(config::write_unified_exec_override(enabled));
    return status_answer();
  }));
  TRY(registry.add_async("restore_codex_unified_exec_official_default", [](CommandCall&) -> CommandAnswer {
    TRY(config::clear_unified_exec_override());
    return status_answer();
  }));
  TRY(registry.add_async("get_codex_config_path",
                         [](CommandCall&) -> CommandAnswer { return nlohmann::json(TRY(codex_config_path())); }));
  return {};
}

}  // namespace tolvex::codex
