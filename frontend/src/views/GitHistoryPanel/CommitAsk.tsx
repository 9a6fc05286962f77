// What a commit's toolbar asks before it acts: revert, cherry-pick, reset
// (its mode chosen) and a branch at the commit.
import { useState } from "react";
import { nowT } from "../../i18n";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { Dialog, ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { gitChange } from "../../stores/git";
import type { GitHistoryCommit } from "../../stores/git/types";
import { notify } from "../../stores/notices";

const MODES = ["soft", "mixed", "hard", "keep"] as const;
export type Ask = "revert" | "cherry" | "reset" | "branch";

export function CommitAsk({
  ask,
  workspaceId,
  commit,
  onClose,
  onChanged,
}: {
  ask: Ask;
  workspaceId: string;
  commit: GitHistoryCommit;
  onClose: () => void;
  onChanged: () => void;
}) {
  const { t } = useTranslation("history");
  return (
    <>
      {ask === "revert" && (
        <ConfirmDialog
          title={t("revertTitle")}
          body={t("revertBody", { sha: commit.shortSha, summary: commit.summary })}
          confirmLabel={t("revert")}
          onClose={onClose}
          onConfirm={async () => {
            await gitChange("revert_commit", { workspaceId, commitHash: commit.sha });
            notify("success", () => nowT(t)("done"));
            onChanged();
          }}
        />
      )}
      {ask === "cherry" && (
        <ConfirmDialog
          title={t("cherryTitle")}
          body={t("cherryBody", { sha: commit.shortSha, summary: commit.summary })}
          confirmLabel={t("cherryPick")}
          onClose={onClose}
          onConfirm={async () => {
            await gitChange("cherry_pick_commit", { workspaceId, commitHash: commit.sha });
            notify("success", () => nowT(t)("done"));
            onChanged();
          }}
        />
      )}
      {ask === "reset" && <ResetDialog workspaceId={workspaceId} commit={commit} onClose={onClose} onDone={onChanged} />}
      {ask === "branch" && <BranchDialog workspaceId={workspaceId} commit={commit} onClose={onClose} />}
    </>
  );
}

function ResetDialog({ workspaceId, commit, onClose, onDone }: { workspaceId: string; commit: GitHistoryCommit; onClose: () => void; onDone: () => void }) {
  const { t } = useTranslation("history");
  const [mode, setMode] = useState<(typeof MODES)[number]>("mixed");
  const { busy, error, run: start } = useAction();
  const run = () =>
    start(
      () => gitChange("reset_git_commit", { workspaceId, commitHash: commit.sha, mode }),
      () => {
        onDone();
        onClose();
      },
    );
  return (
    <Dialog
      title={t("resetTitle")}
      onClose={onClose}
      footer={
        <>
          <button type="button" onClick={onClose} disabled={busy}>
            {t("cancel")}
          </button>
          <button type="button" className={mode === "hard" ? "danger" : "primary"} onClick={run} disabled={busy} aria-busy={busy}>
            {t("reset").replace("…", "")}
          </button>
        </>
      }
    >
      <p>{t("resetBody", { sha: commit.shortSha, summary: commit.summary })}</p>
      <fieldset className="history-modes">
        <legend>{t("resetMode")}</legend>
        {MODES.map((m) => (
          <label key={m} className="check">
            <input type="radio" name="reset-mode" value={m} checked={mode === m} onChange={() => setMode(m)} /> {t(`mode_${m}`)}
          </label>
        ))}
      </fieldset>
      {mode === "hard" && <p className="warning-text">{t("hardWarning")}</p>}
      <ErrorText error={error} />
    </Dialog>
  );
}

function BranchDialog({ workspaceId, commit, onClose }: { workspaceId: string; commit: GitHistoryCommit; onClose: () => void }) {
  const { t } = useTranslation("history");
  const [name, setName] = useState("");
  const { busy, error, run: start } = useAction();
  const run = () => start(() => gitChange("create_git_branch_from_commit", { workspaceId, name: name.trim(), commitHash: commit.sha }), onClose);
  return (
    <Dialog
      title={t("branchTitle", { sha: commit.shortSha })}
      onClose={onClose}
      footer={
        <>
          <button type="button" onClick={onClose} disabled={busy}>
            {t("cancel")}
          </button>
          <button type="button" className="primary" onClick={run} disabled={busy || !name.trim()}>
            {t("createBranch")}
          </button>
        </>
      }
    >
      <label className="field">
        <span>{t("branchName")}</span>
        <input autoFocus value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      <ErrorText error={error} />
    </Dialog>
  );
}
