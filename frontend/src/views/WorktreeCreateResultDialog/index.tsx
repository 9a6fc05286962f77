// What a new worktree came with: where it is, whether its branch was
// published, and its setup script, which the user runs or marks as run.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog, ErrorText } from "../../components/Dialog";
import { errorText } from "../../stores/errors";
import { worktreeSetupMarkRan, worktreeSetupStatus, worktreeSetupStatusAvailable } from "../../stores/workspaces/worktrees";
import type { WorktreeSetupStatus } from "../../native/records";
import { closeDialog } from "../../stores/ui";
import { displayName } from "../../stores/workspaces/tree";
import { useWorkspaces } from "../../stores/workspaces";

export default function WorktreeCreateResultDialog({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation();
  const ws = useWorkspaces((s) => s.workspaces.find((w) => w.id === workspaceId));
  const [status, setStatus] = useState<WorktreeSetupStatus | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!worktreeSetupStatusAvailable()) return;
    worktreeSetupStatus({ workspaceId })
      .then(setStatus)
      .catch((e) => setError(errorText(e)));
  }, [workspaceId]);

  const markRan = async () => {
    try {
      await worktreeSetupMarkRan({ workspaceId });
      setStatus((s) => (s ? { ...s, shouldRun: false } : s));
    } catch (e) {
      setError(errorText(e));
    }
  };

  if (!ws) return null;
  const publishError = ws.worktree?.publishError;
  const retry = ws.worktree?.publishRetryCommand;
  return (
    <Dialog
      title={t("worktree.resultTitle")}
      onClose={closeDialog}
      footer={
        <button type="button" className="primary" onClick={closeDialog}>
          {t("app.close")}
        </button>
      }
    >
      <p>{t("worktree.resultBody", { name: displayName(ws), path: ws.path })}</p>
      {publishError && <p className="warning-text">{t("worktree.publishFailed", { error: publishError })}</p>}
      {publishError && retry && <p className="muted">{t("worktree.retryCommand", { command: retry })}</p>}
      <h3>{t("worktree.setupScript")}</h3>
      {status?.shouldRun && status.script ? (
        <>
          <p>{t("worktree.setupPending")}</p>
          <pre className="code-block">{status.script}</pre>
          <button type="button" onClick={markRan}>
            {t("worktree.markRan")}
          </button>
        </>
      ) : (
        status && <p className="muted">{t("worktree.setupNone")}</p>
      )}
      <ErrorText error={error} />
    </Dialog>
  );
}
