// Opening a workspace in another application: the targets the settings list,
// of which only those this machine has are offered, and the chosen one.
import { useEffect, useMemo, useState } from "react";
import { i18n, registerStrings } from "../../i18n";
import { invoke, isAvailable } from "../../native";
import type { OpenAppTarget, WorkspaceInfo } from "../../native/records";
import { useSettings } from "../settings";

export const strings = {
  en: { fileManager: "the file manager" },
  zh: { fileManager: "文件管理器" },
};
registerStrings("openIn", strings);

// The six targets a settings file without its own list starts with (an empty
// list is offered as these too).
export const BUILT_IN_TARGETS: readonly OpenAppTarget[] = [
  { id: "vscode", label: "VS Code", kind: "app", appName: "Visual Studio Code", command: null, args: [] },
  { id: "cursor", label: "Cursor", kind: "app", appName: "Cursor", command: null, args: [] },
  { id: "zed", label: "Zed", kind: "app", appName: "Zed", command: null, args: [] },
  { id: "ghostty", label: "Ghostty", kind: "app", appName: "Ghostty", command: null, args: [] },
  { id: "antigravity", label: "Antigravity", kind: "app", appName: "Antigravity", command: null, args: [] },
  { id: "finder", label: "Finder", kind: "finder", appName: null, command: null, args: [] },
];

export function listedTargets(targets: readonly OpenAppTarget[] | null | undefined): readonly OpenAppTarget[] {
  return targets && targets.length > 0 ? targets : BUILT_IN_TARGETS;
}

// The application a target of kind "app" (or any kind not known) names: its
// trimmed appName, else its label; null when both are blank.
export function appNameOf(target: OpenAppTarget): string | null {
  if (target.kind === "finder" || target.kind === "command") return null;
  return target.appName?.trim() || target.label.trim() || null;
}

// The target the main "Open in" uses: the one selectedOpenAppId names, else
// the first of those given.
export function chosenTarget(targets: readonly OpenAppTarget[], selectedId: string | null | undefined): OpenAppTarget | null {
  return targets.find((t) => t.id === selectedId) ?? targets[0] ?? null;
}

// What a person reads for a target: the built-in file manager by what it is
// on this desktop, every other by its label.
export function targetLabel(target: OpenAppTarget): string {
  if (target.kind === "finder" && (target.label === "Finder" || !target.label.trim()))
    return (i18n.t as (key: string, options: Record<string, unknown>) => string)("fileManager", { ns: "openIn" });
  return target.label;
}

// Whether this machine can open a folder with the target: the file manager
// always, a command when it names one, an application when the program finds
// its entry (it answers the application's icon).
export function offeredBy(target: OpenAppTarget, installed: ReadonlySet<string>): boolean {
  if (target.kind === "finder") return true;
  if (target.kind === "command") return !!target.command?.trim();
  const name = appNameOf(target);
  return !!name && installed.has(name);
}

const icons = new Map<string, Promise<string | null>>();

function iconOf(appName: string): Promise<string | null> {
  let promise = icons.get(appName);
  if (!promise) {
    promise = invoke("get_open_app_icon", { appName })
      .then((value) => (typeof value === "string" && value ? value : null))
      .catch(() => null);
    icons.set(appName, promise);
  }
  return promise;
}

// The applications among `names` the program found, once all have answered.
function useInstalledApps(names: readonly string[]): ReadonlySet<string> {
  const key = names.join("\n");
  const [found, setFound] = useState<ReadonlySet<string>>(new Set());
  useEffect(() => {
    if (!isAvailable("get_open_app_icon")) return;
    let live = true;
    const wanted = key ? key.split("\n") : [];
    void Promise.all(wanted.map(async (name) => ((await iconOf(name)) ? name : null))).then(
      (answers) => live && setFound(new Set(answers.filter((n): n is string => n !== null))),
    );
    return () => {
      live = false;
    };
  }, [key]);
  return found;
}

export interface OpenTargets {
  // Those this machine has, in the settings' order.
  offered: OpenAppTarget[];
  // The one the main "Open in" uses: the selected target when it is offered,
  // else the first offered.
  chosen: OpenAppTarget | null;
}

export function useOpenChoices(): OpenTargets {
  const targets = useSettings((s) => s.settings?.openAppTargets);
  const selected = useSettings((s) => s.settings?.selectedOpenAppId);
  const available = isAvailable("open_workspace_in");
  const listed = listedTargets(targets);
  const names = useMemo(() => [...new Set(listed.map(appNameOf).filter((n): n is string => !!n))], [listed]);
  const installed = useInstalledApps(available ? names : []);
  return useMemo(() => {
    if (!available) return { offered: [], chosen: null };
    const offered = listed.filter((t) => offeredBy(t, installed));
    return { offered, chosen: chosenTarget(offered, selected) };
  }, [available, listed, installed, selected]);
}

export function useOpenTargets(): OpenAppTarget[] {
  return useOpenChoices().offered;
}

export async function openWorkspaceIn(workspace: WorkspaceInfo, target: OpenAppTarget): Promise<void> {
  await invoke("open_workspace_in", {
    path: workspace.path,
    // The file manager has no application name: the native side knows it as "finder".
    app: target.kind === "finder" ? "finder" : appNameOf(target),
    command: target.kind === "command" ? (target.command ?? null) : null,
    args: target.args ?? [],
  });
}

// The application's icon as a data address, or null when it has none.
export function useAppIcon(target: OpenAppTarget | null): string | null {
  const name = target ? appNameOf(target) : null;
  const [icon, setIcon] = useState<string | null>(null);
  useEffect(() => {
    setIcon(null);
    if (!name || !isAvailable("get_open_app_icon")) return;
    let live = true;
    void iconOf(name).then((value) => live && setIcon(value));
    return () => {
      live = false;
    };
  }, [name]);
  return icon;
}
export const openWorkspaceInAvailable = () => isAvailable("open_workspace_in");
