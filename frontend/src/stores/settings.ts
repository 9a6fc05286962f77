// The application settings as the native side keeps them. Every change goes
// through update_app_settings, whose answer (the saved settings) replaces
// what the page holds.
import { create } from "zustand";
import { invoke, isAvailable } from "../native";
import type { AppSettings, WorkspaceGroup } from "../native/records";

interface SettingsState {
  settings: AppSettings | null;
  error: string | null;
}

export const useSettings = create<SettingsState>(() => ({ settings: null, error: null }));

export async function loadSettings(): Promise<AppSettings | null> {
  if (!isAvailable("get_app_settings")) return null;
  try {
    const settings = await invoke("get_app_settings");
    useSettings.setState({ settings, error: null });
    return settings;
  } catch (error) {
    useSettings.setState({ error: String(error instanceof Error ? error.message : error) });
    return null;
  }
}

// Applies `change` to the current settings and saves them; throws the
// command's own message when the native side refuses.
export async function updateSettings(change: (current: AppSettings) => AppSettings): Promise<AppSettings> {
  const current = useSettings.getState().settings ?? (await loadSettings());
  if (!current) throw new Error("settings are not loaded");
  const saved = await invoke("update_app_settings", { settings: change(current) });
  useSettings.setState({ settings: saved, error: null });
  return saved;
}

export function newGroupId(): string {
  const random = globalThis.crypto?.randomUUID?.() ?? `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  return `group-${random}`;
}

export async function saveGroups(groups: WorkspaceGroup[]): Promise<void> {
  await updateSettings((s) => ({ ...s, workspaceGroups: groups }));
}
