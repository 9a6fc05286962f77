// A new git worktree of a workspace: its branch, what it starts from, and
// whether the branch is published to origin.
import { NotServedButton } from "../../components/NotServed";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog, ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { ensureRuntimeReady, ensureRuntimeReadyAvailable, generateRunMetadata, generateRunMetadataAvailable } from "../../stores/workspaces/worktrees";
import { getGitStatus, getGitStatusAvailable } from "../../stores/git/commands";
import { closeDialog, openDialog, selectWorkspace } from "../../stores/ui";
import { displayName } from "../../stores/workspaces/tree";
import { addWorktree, useWorkspaces } from "../../stores/workspaces";
import { insertIntoComposer } from "../../stores/conversations/composerBridge";
import { pageErrorText } from "../../i18n/pageError";
import { nowT } from "../../i18n";

export default function WorktreePrompt({ parentId }: { parentId: string }) {
  const { t } = useTranslation();
  const parent = useWorkspaces((s) => s.workspaces.find((w) => w.id === parentId));
  const [branch, setBranch] = useState("");
  const [base, setBase] = useState("");
  const [publish, setPublish] = useState(true);
  // Creating and the suggestion run apart (the worktree may be created while
  // a suggestion is awaited) but tell one error: each start clears the other's.
  const creating = useAction();
  const suggestion = useAction();
  const busy = creating.busy;
  const suggesting = suggestion.busy;
  const error = creating.error ?? suggestion.error;
  // A task described first: Codex proposes its title and branch, and the
  // task waits in the new worktree's composer.
  const [task, setTask] = useState("");
  const [title, setTitle] = useState<string | null>(null);
  const suggest = () => {
    creating.setError(null);
    return suggestion.run(async () => {
      // Codex answers from the workspace's running runtime, started here when none runs.
      if (ensureRuntimeReadyAvailable()) await ensureRuntimeReady({ workspaceId: parentId }).catch(() => null);
      const meta = await generateRunMetadata({ workspaceId: parentId, prompt: task.trim() });
      if (meta.worktreeName.trim()) setBranch(meta.worktreeName.trim());
      setTitle(meta.title.trim() || null);
    });
  };

  // The worktree starts from the workspace's current branch unless told otherwise.
  useEffect(() => {
    if (!getGitStatusAvailable()) return;
    getGitStatus({ workspaceId: parentId })
      .then((answer) => {
        const branch = (answer as { branchName?: unknown } | null)?.branchName;
        if (typeof branch === "string" && branch) setBase((current) => current || branch);
      })
      .catch(() => {});
  }, [parentId]);

  const submit = async (event: React.FormEvent) => {
    event.preventDefault();
    suggestion.setError(null);
    if (!branch.trim()) {
      creating.setError(pageErrorText(() => nowT(t)("worktree.emptyBranch")));
      return;
    }
    // On success the result dialog takes this one's place.
    await creating.run(async () => {
      const info = await addWorktree({ parentId, branch: branch.trim(), baseRef: base.trim() || "HEAD", publishToOrigin: publish });
      if (task.trim()) insertIntoComposer(info.id, task.trim());
      selectWorkspace(info.id);
      openDialog({ kind: "worktree-result", workspaceId: info.id });
    });
  };

  return (
    <Dialog title={parent ? `${t("worktree.title")}: ${displayName(parent)}` : t("worktree.title")} onClose={closeDialog}>
      <form className="form" onSubmit={submit}>
        {!generateRunMetadataAvailable() && (
          <div className="settings-actions">
            <NotServedButton className="small">{t("worktree.suggest")}</NotServedButton>
          </div>
        )}
        {generateRunMetadataAvailable() && (
          <>
            <label className="field">
              <span>{t("worktree.task")}</span>
              <textarea rows={2} value={task} onChange={(e) => setTask(e.target.value)} />
            </label>
            <div className="settings-actions">
              <button type="button" className="small" disabled={!task.trim() || suggesting || busy} aria-busy={suggesting} onClick={() => void suggest()}>
                {suggesting ? t("worktree.suggesting") : t("worktree.suggest")}
              </button>
              {title && <span role="status">{t("worktree.suggested", { title })}</span>}
            </div>
          </>
        )}
        <label className="field">
          <span>{t("worktree.branch")}</span>
          <input type="text" value={branch} onChange={(e) => setBranch(e.target.value)} autoFocus spellCheck={false} aria-invalid={!!error && !suggesting} />
        </label>
        <label className="field">
          <span>{t("worktree.base")}</span>
          <input type="text" value={base} onChange={(e) => setBase(e.target.value)} spellCheck={false} />
        </label>
        <label className="check">
          <input type="checkbox" checked={publish} onChange={(e) => setPublish(e.target.checked)} />
          <span>{t("worktree.publish")}</span>
        </label>
        {busy && (
          <p role="status" className="muted">
            <span className="spinner" aria-hidden="true" /> {t("worktree.creating")}
          </p>
        )}
        <ErrorText error={error} />
        <div className="dialog-footer">
          <button type="button" onClick={closeDialog} disabled={busy}>
            {t("app.cancel")}
          </button>
          <button type="submit" className="primary" disabled={busy} aria-busy={busy}>
            {t("app.create")}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
