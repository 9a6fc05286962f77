#pragma once
// The Codex configuration answers both programs give: where config.toml of the
// default Codex home stands, and the unified-exec switch in it. Bound once in
// settings/commands.cpp for both programs.

#include <string>

#include "core/result.h"
#include "types/settings_enums.h"

namespace tolvex::settings {

// "Unable to resolve CODEX_HOME" without a Codex home.
Result<std::string> get_codex_config_path_core();
// What config.toml says about unified exec; no Codex home reads as no file.
Result<types::CodexUnifiedExecExternalStatus> get_codex_unified_exec_external_status_core();
// Writes the switch (or removes it) and answers the status after the change.
Result<types::CodexUnifiedExecExternalStatus> set_codex_unified_exec_official_override_core(bool enabled);
Result<types::CodexUnifiedExecExternalStatus> restore_codex_unified_exec_official_default_core();

}  // namespace tolvex::settings
