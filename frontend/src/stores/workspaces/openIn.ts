// Opening a workspace in another application: the targets the settings list.
import { useEffect, useState } from "react";
import { invoke, isAvailable } from "../../native";
import type { OpenAppTarget, WorkspaceInfo } from "../../native/records";
import { useSettings } from "../settings";

export function useOpenTargets(): OpenAppTarget[] {
  const targets = useSettings((s) => s.settings?.openAppTargets);
  return isAvailable("open_workspace_in") && targets ? targets : [];
}

export async function openWorkspaceIn(workspace: WorkspaceInfo, target: OpenAppTarget): Promise<void> {
  await invoke("open_workspace_in", {
    path: workspace.path,
    // The file manager has no application name: the native side knows it as "finder".
    app: target.kind === "finder" ? "finder" : (target.appName ?? null),
    command: target.command ?? null,
    args: target.args ?? [],
  });
}

const icons = new Map<string, Promise<string | null>>();

// The application's icon as a data address, or null when it has none.
export function useAppIcon(appName: string | null | undefined): string | null {
  const [icon, setIcon] = useState<string | null>(null);
  useEffect(() => {
    if (!appName || !isAvailable("get_open_app_icon")) return;
    let promise = icons.get(appName);
    if (!promise) {
      promise = invoke("get_open_app_icon", { appName })
        .then((value) => (typeof value === "string" && value ? value : null))
        .catch(() => null);
      icons.set(appName, promise);
    }
    let live = true;
    void promise.then((value) => live && setIcon(value));
    return () => {
      live = false;
    };
  }, [appName]);
  return icon;
}
