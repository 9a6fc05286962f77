// Codex's runtime settings: its config file, launch profile and unified exec.
import { command, isAvailable } from "../../native";

export const getCodexUnifiedExecExternalStatus = command("get_codex_unified_exec_external_status");
export const restoreCodexUnifiedExecOfficialDefault = command("restore_codex_unified_exec_official_default");
export const setCodexUnifiedExecOfficialOverride = command("set_codex_unified_exec_official_override");
export const reloadCodexRuntimeConfig = command("reload_codex_runtime_config");
export const codexPreviewLaunchProfile = command("codex_preview_launch_profile");
export const getCodexConfigPath = command("get_codex_config_path");
export const listMcpServerStatusAvailable = () => isAvailable("list_mcp_server_status");
export const getCodexUnifiedExecExternalStatusAvailable = () => isAvailable("get_codex_unified_exec_external_status");
export const reloadCodexRuntimeConfigAvailable = () => isAvailable("reload_codex_runtime_config");
export const codexPreviewLaunchProfileAvailable = () => isAvailable("codex_preview_launch_profile");
