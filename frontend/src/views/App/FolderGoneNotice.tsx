// A workspace whose folder is gone from the disk: said above its tabs, with
// the folder made again (empty), or, where the program can move the Claude
// conversations along, the workspace pointed at the folder's new place.
import { NotServedButton } from "../../components/NotServed";
import { nowT } from "../../i18n";
import { useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import {
  conversationRehomeWorkspace,
  conversationRehomeWorkspaceAvailable,
  ensureWorkspacePathDir,
  ensureWorkspacePathDirAvailable,
  checkFolderGone,
  useGoneFolders,
} from "../../stores/workspaces/folders";
import type { WorkspaceInfo } from "../../native/records";
import { notify } from "../../stores/notices";
import { useSettings } from "../../stores/settings";
import { refreshWorkspaces } from "../../stores/workspaces";
import { displayName } from "../../stores/workspaces/tree";

export function FolderGoneNotice({ workspace }: { workspace: WorkspaceInfo }) {
  const { t } = useTranslation();
  const inputId = useId();
  const gone = useGoneFolders((s) => s.gone[workspace.id] === true);
  const [newPath, setNewPath] = useState("");
  const { busy, error, run } = useAction();
  const remote = useSettings((s) => s.settings?.backendMode === "remote");
  const check = () => void checkFolderGone(workspace.id, workspace.path);
  // Checked when the workspace is shown and whenever the page comes back to the front.
  useEffect(() => {
    check();
    window.addEventListener("focus", check);
    return () => window.removeEventListener("focus", check);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [workspace.id, workspace.path]);
  if (!gone) return null;
  const name = displayName(workspace);
  // The window's own registry and Claude home: not a daemon's workspace.
  const canRehome = conversationRehomeWorkspaceAvailable() && !remote;
  return (
    <section className="folder-gone" role="alert" aria-label={t("app.folderGone", { name, path: workspace.path })}>
      <strong>{t("app.folderGone", { name, path: workspace.path })}</strong>
      <p className="muted">{canRehome ? t("app.folderGoneHint") : t("app.folderGoneMakeHint")}</p>
      <div className="folder-gone-actions">
        <button
          type="button"
          disabled={busy || !ensureWorkspacePathDirAvailable()}
          onClick={() =>
            void run(
              () => ensureWorkspacePathDir({ path: workspace.path }),
              () => {
                notify("success", () => nowT(t)("app.folderMade"));
                check();
              },
            )
          }
        >
          {t("app.makeFolder")}
        </button>
        {!canRehome && <NotServedButton>{t("app.rehome")}</NotServedButton>}
      </div>
      {canRehome && (
        <form
          className="folder-gone-actions"
          onSubmit={(e) => {
            e.preventDefault();
            const path = newPath.trim();
            void run(
              async () => {
                await conversationRehomeWorkspace({ workspaceId: workspace.id, newPath: path });
                await refreshWorkspaces();
              },
              () => notify("success", () => nowT(t)("app.rehomed", { name, path })),
            );
          }}
        >
          <label htmlFor={inputId}>{t("app.newFolderPlace")}</label>
          <input id={inputId} type="text" value={newPath} spellCheck={false} onChange={(e) => setNewPath(e.target.value)} />
          <button type="submit" disabled={busy || !newPath.trim()}>
            {t("app.rehome")}
          </button>
        </form>
      )}
      <ErrorText error={error} />
    </section>
  );
}
