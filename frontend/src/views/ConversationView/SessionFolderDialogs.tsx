// The Sessions tab's folder dialogs: a new folder, the shown folder renamed,
// moved or deleted, and sessions moved into a folder.
import { lazy, Suspense, useEffect } from "react";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { titleText } from "../../components/Name";
import {
  createFolder,
  deleteFolder,
  folderRows,
  folderSubtree,
  loadFolders,
  moveFolder,
  moveSessionToFolder,
  renameFolder,
  SYSTEM_FOLDER,
  useSessions,
  type FolderRow,
  type SessionEntry,
  type SessionFolder,
} from "../../stores/sessionCatalog";

const FolderDialog = lazy(() => import("./FolderDialog"));

// The open folder dialog: a new folder, the shown folder renamed, moved or
// deleted, a session moved into a folder, or the picked ones.
// A session goes into a folder of its owner, the workspace its session is
// of, which a list across workspaces need not be.
export type FolderChange = { kind: "create" } | { kind: "rename" } | { kind: "move" } | { kind: "delete" } | { kind: "session"; entry: SessionEntry; owner: string } | { kind: "selected" };

interface FolderDialogsProps {
  workspaceId: string;
  change: FolderChange;
  folders: SessionFolder[];
  // What a session or folder can be put into.
  targets: FolderRow[];
  // The folder shown, when it is one the person can change.
  folder: FolderRow | null;
  selectedCount: number;
  // Moves the picked sessions into a folder (null: out of any).
  onMoveSelected: (target: string | null) => Promise<void>;
  onClose: () => void;
}

export function SessionFolderDialogs({ workspaceId, change, folders, targets, folder, selectedCount, onMoveSelected, onClose }: FolderDialogsProps) {
  const { t } = useTranslation("conversation");
  if (change.kind === "delete")
    return (
      folder && (
        <ConfirmDialog
          title={t("deleteFolderTitle")}
          body={t("deleteFolderBody", { name: folder.name })}
          confirmLabel={t("deleteFolder")}
          danger
          onConfirm={() => deleteFolder(workspaceId, folder.id)}
          onClose={onClose}
        />
      )
    );
  return (
    <Suspense fallback={null}>
      {change.kind === "create" && (
        <FolderDialog
          title={t("newFolder")}
          saveLabel={t("create")}
          name=""
          place={{ label: t("folderInside"), topLabel: t("topLevel"), initial: folder?.id ?? null, folders: targets }}
          onSave={(name, parent) => createFolder(workspaceId, name, parent)}
          onClose={onClose}
        />
      )}
      {change.kind === "rename" && folder && (
        <FolderDialog title={t("renameFolder")} saveLabel={t("rename")} name={folder.name} onSave={(name) => renameFolder(workspaceId, folder.id, name)} onClose={onClose} />
      )}
      {change.kind === "move" && folder && (
        <FolderDialog
          title={t("moveFolderTitle", { name: folder.name })}
          saveLabel={t("move")}
          place={{
            label: t("folderInside"),
            topLabel: t("topLevel"),
            initial: folder.parentId,
            folders: targets.filter((f) => !folderSubtree(folders, folder.id).has(f.id)),
          }}
          onSave={(_, parent) => moveFolder(workspaceId, folder.id, parent)}
          onClose={onClose}
        />
      )}
      {change.kind === "selected" && (
        <FolderDialog
          title={t("moveSelectedTitle", { count: selectedCount })}
          saveLabel={t("move")}
          place={{ label: t("folder"), topLabel: t("noFolder"), initial: null, folders: targets }}
          onSave={(_, target) => onMoveSelected(target)}
          onClose={onClose}
        />
      )}
      {change.kind === "session" &&
        (change.owner === workspaceId ? (
          <MoveSessionDialog workspaceId={workspaceId} entry={change.entry} targets={targets} onClose={onClose} />
        ) : (
          <OwnersMoveSessionDialog workspaceId={workspaceId} entry={change.entry} owner={change.owner} onClose={onClose} />
        ))}
    </Suspense>
  );
}

interface MoveSessionProps {
  workspaceId: string;
  entry: SessionEntry;
  targets: FolderRow[];
  onClose: () => void;
}

function MoveSessionDialog({ workspaceId, entry, targets, onClose }: MoveSessionProps) {
  const { t } = useTranslation("conversation");
  return (
    <FolderDialog
      title={t("moveSessionTitle", { title: titleText(entry.title.trim() || t("untitled")) })}
      saveLabel={t("move")}
      place={{ label: t("folder"), topLabel: t("noFolder"), initial: entry.folderId === SYSTEM_FOLDER ? null : entry.folderId, folders: targets }}
      onSave={(_, target) => moveSessionToFolder(workspaceId, entry, target)}
      onClose={onClose}
    />
  );
}

// Another workspace's session: its folders are read from that workspace.
function OwnersMoveSessionDialog({ workspaceId, entry, owner, onClose }: Omit<MoveSessionProps, "targets"> & { owner: string }) {
  const folders = useSessions((s) => s.byWorkspace[owner]?.folders);
  useEffect(() => void loadFolders(owner), [owner]);
  const targets = folderRows(folders ?? []).filter((f) => f.id !== SYSTEM_FOLDER);
  return <MoveSessionDialog workspaceId={workspaceId} entry={entry} targets={targets} onClose={onClose} />;
}
