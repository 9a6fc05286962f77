import { lazy, Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { nowT } from "../../i18n";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ActionButtons, Dialog, ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { notify } from "../../stores/notices";
import { newGroupId, saveGroups, useSettings, selectWorkspaceGroups } from "../../stores/settings";
import { closeDialog, selectWorkspace, useUi } from "../../stores/ui";
import { displayName } from "../../stores/workspaces/tree";
import { removeWorkspace, renameWorkspace, useWorkspaces } from "../../stores/workspaces";
import { AddWorkspaceDialog } from "./AddWorkspaceDialog";
import { WorkspaceSettingsDialog } from "./WorkspaceSettingsDialog";
import { lockPanel } from "./PanelLock";

const WorktreePrompt = lazy(() => import("../WorktreePrompt"));
const ClonePrompt = lazy(() => import("../ClonePrompt"));
const WorktreeCreateResultDialog = lazy(() => import("../WorktreeCreateResultDialog"));

export function DialogHost() {
  const dialog = useUi((s) => s.dialog);
  const workspaces = useWorkspaces((s) => s.workspaces);
  if (!dialog) return null;
  const ws = "workspaceId" in dialog ? workspaces.find((w) => w.id === dialog.workspaceId) : undefined;
  switch (dialog.kind) {
    case "add-workspace":
      return <AddWorkspaceDialog />;
    case "worktree":
      return (
        <Suspense fallback={null}>
          <WorktreePrompt parentId={dialog.parentId} />
        </Suspense>
      );
    case "clone":
      return (
        <Suspense fallback={null}>
          <ClonePrompt sourceId={dialog.sourceId} />
        </Suspense>
      );
    case "worktree-result":
      return (
        <Suspense fallback={null}>
          <WorktreeCreateResultDialog workspaceId={dialog.workspaceId} />
        </Suspense>
      );
    case "remove":
      return ws ? <RemoveDialog workspaceId={ws.id} /> : null;
    case "rename":
      return ws ? <RenameDialog workspaceId={ws.id} /> : null;
    case "workspace-settings":
      return ws ? <WorkspaceSettingsDialog workspaceId={ws.id} /> : null;
    case "new-group":
      return <GroupNameDialog />;
    case "rename-group":
      return <GroupNameDialog groupId={dialog.groupId} />;
    case "lock-panel":
      return <PanelPasswordDialog panel={dialog.panel} />;
  }
}

function RemoveDialog({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation();
  const ws = useWorkspaces((s) => s.workspaces.find((w) => w.id === workspaceId));
  if (!ws) return null;
  const name = displayName(ws);
  return (
    <ConfirmDialog
      title={ws.kind === "worktree" ? t("remove.titleWorktree") : t("remove.title")}
      body={ws.kind === "worktree" ? t("remove.bodyWorktree", { name }) : t("remove.body", { name })}
      confirmLabel={t("remove.confirm")}
      danger
      onClose={closeDialog}
      onConfirm={async () => {
        await removeWorkspace(ws);
        if (useUi.getState().activeWorkspaceId === ws.id) selectWorkspace(ws.parentId ?? useWorkspaces.getState().workspaces[0]?.id ?? null);
        notify("success", () => nowT(t)("remove.removed", { name }));
      }}
    />
  );
}

// The shell's dialogs close themselves when their action succeeds.
function useSubmit(action: () => Promise<void>) {
  const { busy, error, run } = useAction();
  const submit = (event: React.FormEvent) => {
    event.preventDefault();
    void run(action, closeDialog);
  };
  return { busy, error, submit };
}

function Footer({ busy, label }: { busy: boolean; label: string }) {
  return (
    <div className="dialog-footer">
      <ActionButtons label={label} busy={busy} onCancel={closeDialog} />
    </div>
  );
}

function RenameDialog({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation();
  const ws = useWorkspaces((s) => s.workspaces.find((w) => w.id === workspaceId));
  const [name, setName] = useState(ws ? displayName(ws) : "");
  const { busy, error, submit } = useSubmit(async () => {
    await renameWorkspace(workspaceId, name);
  });
  return (
    <Dialog title={t("renameWs.title")} onClose={closeDialog}>
      <form className="form" onSubmit={submit}>
        <label className="field">
          <span>{t("renameWs.label")}</span>
          <input type="text" value={name} onChange={(e) => setName(e.target.value)} autoFocus aria-invalid={!!error} />
        </label>
        <p className="muted">{t("renameWs.hint")}</p>
        <ErrorText error={error} />
        <Footer busy={busy} label={t("app.save")} />
      </form>
    </Dialog>
  );
}

function GroupNameDialog({ groupId }: { groupId?: string }) {
  const { t } = useTranslation();
  const groups = useSettings(selectWorkspaceGroups);
  const existing = groups.find((g) => g.id === groupId);
  const [name, setName] = useState(existing?.name ?? "");
  const { busy, error, submit } = useSubmit(async () => {
    const trimmed = name.trim();
    if (!trimmed) throw new Error(t("group.emptyName"));
    if (existing) await saveGroups((held) => held.map((g) => (g.id === existing.id ? { ...g, name: trimmed } : g)));
    else {
      const id = newGroupId();
      await saveGroups((held) => [...held, { id, name: trimmed, sortOrder: held.length, copiesFolder: null }]);
    }
  });
  return (
    <Dialog title={existing ? t("app.renameGroup") : t("group.title")} onClose={closeDialog}>
      <form className="form" onSubmit={submit}>
        <label className="field">
          <span>{t("group.name")}</span>
          <input type="text" value={name} onChange={(e) => setName(e.target.value)} autoFocus aria-invalid={!!error} />
        </label>
        <ErrorText error={error} />
        <Footer busy={busy} label={existing ? t("app.save") : t("app.create")} />
      </form>
    </Dialog>
  );
}

// The first lock asks for the password every locked panel is opened with.
function PanelPasswordDialog({ panel }: { panel: string }) {
  const { t } = useTranslation();
  const [password, setPassword] = useState("");
  const { busy, error, submit } = useSubmit(async () => {
    if (!password) throw new Error(t("lock.empty"));
    await lockPanel(panel, password);
  });
  return (
    <Dialog title={t("lock.setTitle")} onClose={closeDialog}>
      <form className="form" onSubmit={submit}>
        <p>{t("lock.setBody")}</p>
        <label className="field">
          <span>{t("lock.password")}</span>
          <input type="password" value={password} onChange={(e) => setPassword(e.target.value)} autoFocus aria-invalid={!!error} />
        </label>
        <ErrorText error={error} />
        <Footer busy={busy} label={t("lock.set")} />
      </form>
    </Dialog>
  );
}
