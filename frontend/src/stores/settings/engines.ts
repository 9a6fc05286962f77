// What the settings show of the engines: processes, MCP servers, the account
// in use and where secrets are kept.
import { command, isAvailable } from "../../native";

export const getSecretStorage = command("get_secret_storage");
export const getSecretStorageAvailable = () => isAvailable("get_secret_storage");

export const listMcpServerStatus = command("list_mcp_server_status");
export const listMcpServerStatusAvailable = () => isAvailable("list_mcp_server_status");

export const getEngineActiveProcessDiagnostics = command("get_engine_active_process_diagnostics");
export const getEngineActiveProcessDiagnosticsAvailable = () => isAvailable("get_engine_active_process_diagnostics");

export const setActiveVantiroAccount = command("set_active_vantiro_account");
export const setActiveVantiroAccountAvailable = () => isAvailable("set_active_vantiro_account");
