#pragma once
// The Codex settings both programs answer: where config.toml of the default
// Codex home stands, and the unified-exec switch in it.

#include <string>

#include "core/result.h"
#include "types/settings_enums.h"

namespace tolvex::command_registry {
class CommandRegistry;
}

namespace tolvex::codex {

// "Unable to resolve CODEX_HOME" without a Codex home.
Result<std::string> codex_config_path();
// What config.toml says about unified exec; no Codex home reads as no file.
Result<types::CodexUnifiedExecExternalStatus> unified_exec_external_status();

// get_codex_config_path and the three unified-exec commands.
Status register_codex_commands(command_registry::CommandRegistry& registry);

}  // namespace tolvex::codex
