/*
 * Builds the path of config.toml in the default Codex home and reads, sets or clears the
 * unified-exec override through codex::config. Both changing functions finish by calling the
 * status function, so their answer has the same form as a plain query.
 */
#include "settings/codex_config_core.h"

#include "codex/config.h"
#include "codex/home.h"

namespace tolvex::settings {

Result<std::string> get_codex_config_path_core() {
  auto home = codex::home::resolve_default_codex_home();
  if (!home) return Err("Unable to resolve CODEX_HOME");
  return (*home / "config.toml").string();
}

Result<types::CodexUnifiedExecExternalStatus> get_codex_unified_exec_external_status_core() {
  types::CodexUnifiedExecExternalStatus status;
  status.official_default_enabled = true;
  auto home = codex::home::resolve_default_codex_home();
  // Unlike the path query, a missing home is a success here, with config_path unset and the
  // override fields at their defaults.
  if (!home) return status;
  status.config_path = (*home / "config.toml").string();
  auto found = TRY(codex::config::inspect_unified_exec_override());
  status.has_explicit_unified_exec = found.has_explicit;
  status.explicit_unified_exec_value = found.value;
  return status;
}

Result<types::CodexUnifiedExecExternalStatus> set_codex_unified_exec_official_override_core(bool enabled) {
  // A failed write returns its error at once, so no status is read after it.
  TRY(codex::config::write_unified_exec_override(enabled));
  return get_codex_unified_exec_external_status_core();
}

Result<types::CodexUnifiedExecExternalStatus> restore_codex_unified_exec_official_default_core() {
  TRY(codex::config::clear_unified_exec_override());
  return get_codex_unified_exec_external_status_core();
}

}  // namespace tolvex::settings
