// The settings' commands and events that the generated command table does
// not list yet. Every call goes through the same bridge as invoke(), with the
// same errors; once the table lists a name, its entry here is replaced by
// invoke() and the generated types. Answers are read defensively by the
// stores (unknown in, checked fields out).
import { CommandError, NotAvailableError, bridge, errorText, subscribe, transport, type EventName } from "../native";

// name → whether the daemon serves it
const PENDING = {
  detect_engines: true,
  get_engine_models: true,
  codex_doctor: true,
  claude_doctor: true,
  cli_install_plan: true,
  cli_install_run: true,
  codex_login: true,
  codex_login_cancel: true,
  account_read: true,
  account_rate_limits: true,
  skills_list: true,
  list_mcp_server_status: true,
  codex_preview_launch_profile: true,
  get_web_server_status: true,
  start_web_server: true,
  stop_web_server: true,
  get_daemon_status: false,
  start_daemon: false,
  stop_daemon: false,
  set_main_window_opacity: false,
  local_usage_statistics: false,
  export_diagnostics_bundle: false,
  get_renderer_stability_snapshot: false,
  prompts_list: false,
  prompts_create: false,
  prompts_update: false,
  prompts_delete: false,
  prompts_global_dir: false,
  prompts_workspace_dir: false,
  agent_list: false,
  agent_add: false,
  agent_update: false,
  agent_delete: false,
  claude_commands_list: false,
  org_config_file_read: false,
  org_config_file_write: false,
  vendor_get_claude_providers: false,
  vendor_update_claude_provider: false,
  vendor_switch_claude_provider: false,
  vendor_get_codex_providers: false,
  vendor_switch_codex_provider: false,
  vendor_get_gemini_settings: false,
  list_global_mcp_servers: false,
} as const;

export type PendingCommand = keyof typeof PENDING;

export function pendingAvailable(command: PendingCommand): boolean {
  const kind = transport();
  if (kind === "none") return false;
  if (kind === "web") return PENDING[command];
  return true;
}

export async function callPending(command: PendingCommand, params: Record<string, unknown> = {}): Promise<unknown> {
  const ipc = bridge();
  if (!ipc || !pendingAvailable(command)) throw new NotAvailableError(command);
  try {
    return await ipc.invoke(command, params);
  } catch (error) {
    throw new CommandError(command, errorText(error));
  }
}

export type PendingEvent = "cli-installer-event" | "codex-login-event";

export function subscribePending(event: PendingEvent, handler: (payload: unknown) => void): () => void {
  return subscribe(event as EventName, handler as never);
}

// Readers for answers of unknown shape.
export function asRecord(value: unknown): Record<string, unknown> {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}
export function asArray(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}
export function asText(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}
export function asNumber(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}
