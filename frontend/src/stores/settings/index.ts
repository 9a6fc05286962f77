// The application settings as the native side keeps them. Every change goes
// through update_app_settings, whose answer (the saved settings) replaces
// what the page holds.
import { acceleratorOf } from "../keys";
import { create } from "zustand";
import { i18n } from "../../i18n";
import { nativeErrorText } from "../../i18n/nativeErrors";
import { invoke, isAvailable, subscribe, transport } from "../../native";
import type { AppSettings, WorkspaceGroup } from "../../native/records";
import { dismiss, notify } from "../notices";
import { useWorkspaces } from "../workspaces";
// The messages about the settings file and the programs it names.
import { storeFileText } from "../../i18n/storeFileErrors";
import { PageError } from "../../i18n/pageError";

interface SettingsState {
  settings: AppSettings | null;
  error: string | null;
  // How many saves made elsewhere (another page, another window) were heard:
  // a view that keeps a copy of its own (the mail forms, Codex's choice)
  // reads it again when this changes.
  changesHeard: number;
}

export const useSettings = create<SettingsState>(() => ({ settings: null, error: null, changesHeard: 0 }));

const NO_GROUPS: WorkspaceGroup[] = [];
// The workspace groups, the same empty list while no settings are loaded: a
// selector answering a new [] each time would render its view for ever.
export const selectWorkspaceGroups = (s: SettingsState): WorkspaceGroup[] => s.settings?.workspaceGroups ?? NO_GROUPS;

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

// Saves run one after another, each applied to what the one before saved:
// two changes made in quick succession (a theme, then its colours) both stay.
let saving: Promise<unknown> = Promise.resolve();

// Applies `change` to the current settings and saves them; throws the
// command's own message when the native side refuses. The copy held here
// goes along as the base (or what `baseOf` makes of it): only what `change`
// changed in it lands, over the settings as another page may have saved
// them meanwhile.
export function updateSettings(change: (current: AppSettings) => AppSettings, baseOf?: (current: AppSettings) => AppSettings): Promise<AppSettings> {
  const save = async () => {
    const current = useSettings.getState().settings ?? (await loadSettings());
    if (!current) throw new PageError(() => i18n.t("errors.settingsNotLoaded"));
    const saved = await invoke("update_app_settings", { settings: change(current), base: baseOf ? baseOf(current) : current });
    useSettings.setState({ settings: saved, error: null });
    return saved;
  };
  const next = saving.then(save, save);
  saving = next.catch(() => undefined);
  return next;
}

// Another page (a browser on the daemon, another window) saved settings:
// read them again, in line with this page's own saves, so an answer older
// than a save never replaces what that save answered.
export function followSettingsChanges(): () => void {
  return subscribe("app-settings-changed", () => {
    const reload = async () => {
      await loadSettings();
      useSettings.setState((s) => ({ changesHeard: s.changesHeard + 1 }));
    };
    saving = saving.then(reload, reload).catch(() => undefined);
  });
}

// What a form shows once the settings it was filled from changed elsewhere:
// the new values, but for the fields the person changed here since, which
// stay as typed (a save then sends their change, not the stale rest).
export function keepEdits<T extends object>(filled: T, edited: T, fresh: T): T {
  const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
  const next = { ...fresh };
  for (const key of Object.keys(edited) as (keyof T)[]) if (!same(edited[key], filled[key])) next[key] = edited[key];
  return next;
}

// A settings file the program could not read at its start (a folder, no
// permission), or could not use: it runs on the default settings (or the
// values in use) meanwhile. Said once, in the page's language, naming the
// file; stays until dismissed, or until it is no longer so (a save wrote the
// settings in use, or kept the file aside).
let fileNotice: number | null = null;
// Loads the names the Settings form gives its fields, so that a notice names
// a setting as the form does, not by its key (set by the view that owns them).
let loadFieldNames: (() => Promise<unknown>) | undefined;

async function askFileProblem(): Promise<string | null | undefined> {
  if (!isAvailable("get_settings_file_notice")) return undefined;
  const notice = await invoke("get_settings_file_notice").catch(() => undefined);
  return notice === undefined ? undefined : (notice?.problem ?? null);
}

function endFileNotice(): void {
  if (fileNotice !== null) dismiss(fileNotice);
  fileNotice = null;
}

// Says the file's problem (none: the notice ends), its settings by their names.
async function showFileProblem(problem: string | null): Promise<void> {
  if (problem) await loadFieldNames?.().catch(() => undefined);
  endFileNotice();
  if (problem) fileNotice = notify("error", () => nativeErrorText(problem), 0);
}

export async function tellSettingsFileProblem(): Promise<void> {
  const problem = await askFileProblem();
  if (problem === undefined) return;
  await showFileProblem(problem);
}

// After a save, the start's sentence ends once the program no longer says it.
async function recheckFileProblem(): Promise<void> {
  if (fileNotice === null) return;
  const problem = await askFileProblem();
  if (problem === null) endFileNotice();
}

// The settings file was found unusable by a save while the program ran: the
// native side kept it aside and saved the settings it holds (nothing the page
// shows changed). The person hears why and where the file went, and the
// start's sentence about the file ends; the notice stays until dismissed.
// The file changed while the program ran is told as it is found: broken, it
// is said; mended, the notice ends.
export function watchSettingsFile(fieldNames?: () => Promise<unknown>): () => void {
  loadFieldNames = fieldNames;
  // Asked once the sidebar is drawn: the notice is no reason to hold the
  // first paint, which waits only for the start-up's own reads.
  let asked = false;
  const ask = () => {
    if (asked || !useWorkspaces.getState().loaded) return;
    asked = true;
    const tell = () => setTimeout(() => void tellSettingsFileProblem(), 0);
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(tell);
    else tell();
  };
  const stopWaiting = useWorkspaces.subscribe(ask);
  ask();
  const stopFollowing = subscribe("storage-file-set-aside", (notice) => {
    if (notice.file.slice(notice.file.lastIndexOf("/") + 1) !== "settings.json") return;
    endFileNotice();
    const keptAs = notice.keptAs;
    if (notice.reason === "unusable") notify("info", () => storeFileText("settingsSetAsideUnusable", { keptAs }), 0);
    else notify("info", () => i18n.t("app.settingsFileSetAside", { keptAs }), 0);
  });
  const stopRechecking = subscribe("app-settings-changed", () => void recheckFileProblem());
  const stopHearing = subscribe("settings-file-notice", (notice) => void showFileProblem(notice.problem ?? null));
  return () => {
    stopWaiting();
    stopFollowing();
    stopRechecking();
    stopHearing();
  };
}

export function newGroupId(): string {
  const random = globalThis.crypto?.randomUUID?.() ?? `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  return `group-${random}`;
}

// The settings' lists a form edits as a whole, one line or one row an entry.
type ListKey = { [K in keyof AppSettings]-?: NonNullable<AppSettings[K]> extends readonly unknown[] ? K : never }[keyof AppSettings];

// A form that edits a whole list saves it against the list it was filled
// from: only the entries it added, removed, changed or moved land, and one
// another page added or removed since stays so, whether or not this page
// has heard of it yet. `more` adds other keys of the same save.
export function saveListEdits<K extends ListKey>(
  key: K,
  filled: AppSettings[K],
  edited: AppSettings[K],
  more: (current: AppSettings) => Partial<AppSettings> = () => ({}),
): Promise<AppSettings> {
  return updateSettings(
    (s) => ({ ...s, ...more(s), [key]: edited }),
    (s) => ({ ...s, [key]: filled }),
  );
}

// The groups changed from the list as held when the save runs (another
// page's group, heard meanwhile, is in it), not from a copy taken earlier.
export async function saveGroups(change: (groups: WorkspaceGroup[]) => WorkspaceGroup[]): Promise<void> {
  await updateSettings((s) => ({ ...s, workspaceGroups: change(s.workspaceGroups ?? []) }));
}

// The settings' shortcut fields that drive an item of the native menu.
export const MENU_SHORTCUTS: readonly (readonly [settingKey: string, menuId: string])[] = [
  ["newAgentShortcut", "file_new_agent"],
  ["newWorktreeAgentShortcut", "file_new_worktree_agent"],
  ["newCloneAgentShortcut", "file_new_clone_agent"],
  ["toggleProjectsSidebarShortcut", "view_toggle_projects_sidebar"],
  ["toggleGitSidebarShortcut", "view_toggle_git_sidebar"],
  ["toggleGlobalSearchShortcut", "view_toggle_global_search"],
  ["toggleDebugPanelShortcut", "view_toggle_debug_panel"],
  ["toggleTerminalShortcut", "view_toggle_terminal"],
  ["cycleAgentNextShortcut", "view_next_agent"],
  ["cycleAgentPrevShortcut", "view_prev_agent"],
  ["cycleWorkspaceNextShortcut", "view_next_workspace"],
  ["cycleWorkspacePrevShortcut", "view_prev_workspace"],
  ["composerModelShortcut", "composer_cycle_model"],
  ["composerAccessShortcut", "composer_cycle_access"],
  ["composerReasoningShortcut", "composer_cycle_reasoning"],
  ["composerCollaborationShortcut", "composer_cycle_collaboration"],
];

// The shortcut fields' defaults in the settings record.
export const DEFAULT_MENU_SHORTCUTS: Readonly<Record<string, string>> = {
  newAgentShortcut: "cmd+n",
  newWorktreeAgentShortcut: "cmd+shift+n",
  newCloneAgentShortcut: "cmd+alt+n",
  toggleProjectsSidebarShortcut: "cmd+shift+p",
  toggleGitSidebarShortcut: "cmd+shift+g",
  toggleGlobalSearchShortcut: "cmd+o",
  toggleDebugPanelShortcut: "cmd+shift+d",
  toggleTerminalShortcut: "cmd+shift+t",
  cycleAgentNextShortcut: "cmd+ctrl+down",
  cycleAgentPrevShortcut: "cmd+ctrl+up",
  cycleWorkspaceNextShortcut: "cmd+shift+down",
  cycleWorkspacePrevShortcut: "cmd+shift+up",
  composerModelShortcut: "cmd+shift+m",
  composerAccessShortcut: "cmd+shift+a",
  composerReasoningShortcut: "cmd+shift+r",
  composerCollaborationShortcut: "shift+tab",
};

// "cmd+shift+t" as the settings write it → "CmdOrCtrl+Shift+T" for the menu;
// null for an empty shortcut, undefined for one the menu cannot take.
export const toAccelerator = acceleratorOf;

// Accelerators of the menu's own items that a setting must not take over.
const FIXED_ACCELERATORS = ["CmdOrCtrl+,", "CmdOrCtrl+Q", "CmdOrCtrl+R"].map((a) => a.toLowerCase());
// The menu's own New Window key, which a listed shortcut may take (the
// worktree conversation's default is the same key): the item then goes without.
const NEW_WINDOW = { id: "file_new_window", accelerator: "CmdOrCtrl+Shift+N" };

// Keys a browser keeps for its own tabs and windows: a page in a tab never
// gets them, whatever it listens for.
const BROWSER_KEPT = ["CmdOrCtrl+N", "CmdOrCtrl+Shift+N", "CmdOrCtrl+T", "CmdOrCtrl+Shift+T", "CmdOrCtrl+W", "CmdOrCtrl+Shift+W", "CmdOrCtrl+Tab", "CmdOrCtrl+Shift+Tab", "CmdOrCtrl+Q"].map((a) =>
  a.toLowerCase(),
);
export function browserKeeps(accelerator: string | null | undefined): boolean {
  return !!accelerator && BROWSER_KEPT.includes(accelerator.replace(/^Ctrl\+/, "CmdOrCtrl+").toLowerCase());
}

// A menu accelerator wins over the page's keys, so Tab and Shift+Tab stay
// with the page (moving the focus) and the composer handles them itself.
function takesFocusKeys(accelerator: string): boolean {
  return /^(Shift\+)?Tab$/.test(accelerator);
}

export function acceleratorUpdates(settings: AppSettings): { id: string; accelerator: string | null }[] {
  const record = settings as unknown as Record<string, unknown>;
  const updates: { id: string; accelerator: string | null }[] = [];
  const taken = new Set(FIXED_ACCELERATORS);
  for (const [key, id] of MENU_SHORTCUTS) {
    if (!(key in record)) continue;
    const value = record[key];
    let accelerator = toAccelerator(typeof value === "string" ? value : null);
    if (accelerator === undefined) continue;
    // Two items cannot share one accelerator: the later one goes without.
    if (accelerator !== null && (takesFocusKeys(accelerator) || taken.has(accelerator.toLowerCase()))) accelerator = null;
    if (accelerator) taken.add(accelerator.toLowerCase());
    updates.push({ id, accelerator });
  }
  // First, so the key is free before another item takes it.
  updates.unshift({ id: NEW_WINDOW.id, accelerator: taken.has(NEW_WINDOW.accelerator.toLowerCase()) ? null : NEW_WINDOW.accelerator });
  return updates;
}

// The window's native menu shows the settings' shortcuts; a browser has no
// menu. Throws the shell's text when it refuses one.
export async function syncMenuAccelerators(settings: AppSettings | null = useSettings.getState().settings): Promise<void> {
  if (!settings || transport() !== "desktop" || !isAvailable("menu_set_accelerators")) return;
  await invoke("menu_set_accelerators", { updates: acceleratorUpdates(settings) });
}

// Keeps the native menu's shortcuts in step with the settings, whoever saves them.
export function watchMenuAccelerators(onError: (error: unknown) => void): () => void {
  if (transport() !== "desktop") return () => {};
  // The menu is built with only its own fixed shortcuts: the settings' whole
  // table goes to it once the settings are read, and again whenever it changes.
  let last = "";
  const sync = (settings: AppSettings | null) => {
    if (!settings) return;
    const key = JSON.stringify(acceleratorUpdates(settings));
    if (key === last) return;
    last = key;
    syncMenuAccelerators(settings).catch(onError);
  };
  sync(useSettings.getState().settings);
  return useSettings.subscribe((state) => sync(state.settings));
}
