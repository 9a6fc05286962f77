// A folder dropped on the window becomes a workspace.
import { errorText } from "../../stores/errors";
import { isFolder, onMainWindowDragDrop } from "../../stores/workspaces/folders";
import { i18n } from "../../i18n";
import { notify } from "../../stores/notices";
import { selectWorkspace } from "../../stores/ui";
import { displayName } from "../../stores/workspaces/tree";
import { addWorkspace, useWorkspaces } from "../../stores/workspaces";
import { nameText } from "../../components/Name";

interface DropPayload {
  type?: string;
  paths?: string[];
}

export async function addDroppedFolders(paths: string[]): Promise<void> {
  const known = new Set(useWorkspaces.getState().workspaces.map((w) => w.path));
  for (const path of paths) {
    if (known.has(path)) continue;
    try {
      if (!(await isFolder(path))) continue;
      const info = await addWorkspace(path);
      selectWorkspace(info.id);
      notify("success", () => i18n.t("add.added", { name: nameText(displayName(info)) }));
    } catch (error) {
      notify("error", errorText(error));
    }
  }
}

export function installDragDrop(): () => void {
  return onMainWindowDragDrop((payload) => {
    const drop = payload as DropPayload | null;
    if (drop?.type === "drop" && Array.isArray(drop.paths)) void addDroppedFolders(drop.paths);
  });
}
