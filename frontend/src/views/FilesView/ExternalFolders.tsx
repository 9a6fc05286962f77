// The agents' folders outside the workspace, below its tree: each folder
// that is there, opened like a folder of the tree, its files opened in the
// editor (the project-map folder for reading only).
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { openFile } from "../../stores/files";
import { externalAvailable, loadExternalRoots, toggleExternal, useExternal, type ExternalRoot } from "../../stores/files/external";
import { baseName } from "../../stores/files/tree";
import { useSettings } from "../../stores/settings";
import { useWorkspaces } from "../../stores/workspaces";
import { Name } from "../../components/Name";

// Stable empty answers for the store's selectors (a new array each time would re-render without end).
const NONE: never[] = [];

function Folder({ workspaceId, dir, onOpen }: { workspaceId: string; dir: string; onOpen?: (path: string) => void }) {
  const listing = useExternal((s) => s.byWorkspace[workspaceId]?.listings[dir]);
  const error = useExternal((s) => s.byWorkspace[workspaceId]?.errors[dir]);
  const expanded = useExternal((s) => s.byWorkspace[workspaceId]?.expanded ?? NONE);
  if (error) return <ErrorText error={error} />;
  if (!listing) return null;
  return (
    <ul className="external-list">
      {listing.dirs.map((sub) => (
        <li key={sub}>
          <button type="button" className="external-row" aria-expanded={expanded.includes(sub)} onClick={() => void toggleExternal(workspaceId, sub)}>
            <span className="file-twisty" aria-hidden="true">
              {expanded.includes(sub) ? "▾" : "▸"}
            </span>
            <Name text={baseName(sub)} />
          </button>
          {expanded.includes(sub) && <Folder workspaceId={workspaceId} dir={sub} onOpen={onOpen} />}
        </li>
      ))}
      {listing.files.map((file) => (
        <li key={file}>
          <button
            type="button"
            className="external-row"
            title={file}
            onClick={() => {
              void openFile(workspaceId, file);
              onOpen?.(file);
            }}
          >
            <span className="file-twisty" aria-hidden="true" />
            <Name text={baseName(file)} />
          </button>
        </li>
      ))}
    </ul>
  );
}

export function ExternalFolders({ workspaceId, onOpen }: { workspaceId: string; onOpen?: (path: string) => void }) {
  const { t } = useTranslation("files");
  const ws = useWorkspaces((s) => s.workspaces.find((w) => w.id === workspaceId));
  const custom = useSettings((s) => s.settings?.customSkillDirectories ?? null);
  const roots = useExternal((s) => s.byWorkspace[workspaceId]?.roots ?? NONE);
  // A root is shown open at first: toggling it puts it among the closed ones.
  const closed = useExternal((s) => s.byWorkspace[workspaceId]?.expanded ?? NONE);
  const [open, setOpen] = useState(true);
  const customKey = JSON.stringify(custom);
  useEffect(() => {
    if (ws) void loadExternalRoots(ws, useSettings.getState().settings);
  }, [ws?.id, ws?.path, customKey]);
  // Shown once one of the folders is there.
  if (!externalAvailable() || !ws || !roots.length) return null;
  const label = (root: ExternalRoot) => t(`external_${root.kind}`, { path: root.path });
  return (
    <section className="external-folders" aria-label={t("externalFolders")}>
      <button type="button" className="external-head" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span aria-hidden="true">{open ? "▾" : "▸"}</span> {t("externalFolders")}
      </button>
      {open && roots.length === 0 && <p className="files-note muted">{t("externalNone")}</p>}
      {open && roots.length > 0 && (
        <ul className="external-list">
          {roots.map((root) => (
            <li key={root.path}>
              <button type="button" className="external-row external-root" title={root.path} aria-expanded={!closed.includes(root.path)} onClick={() => void toggleExternal(workspaceId, root.path)}>
                <span className="file-twisty" aria-hidden="true">
                  {closed.includes(root.path) ? "▸" : "▾"}
                </span>
                {label(root)}
                {!root.writable && <span className="muted"> · {t("readOnly")}</span>}
              </button>
              {!closed.includes(root.path) && <Folder workspaceId={workspaceId} dir={root.path} onOpen={onOpen} />}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
