// One commit: its message, people and parents, its files with their diffs,
// and revert, cherry-pick, reset (asks, the mode chosen) and a branch at it.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { BidiText, showBidi } from "../../components/bidi";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { Dialog, ErrorText } from "../../components/Dialog";
import { DiffView } from "../../components/diff";
import { useAction } from "../../components/useAction";
import { errorText } from "../../stores/errors";
import { gitChange } from "../../stores/git";
import { gitCall } from "../../stores/git/commands";
import { readCommitDetails, readCommitDiffs, type GitCommitDetails, type GitHistoryCommit } from "../../stores/git/types";
import { notify } from "../../stores/notices";

const MODES = ["soft", "mixed", "hard", "keep"] as const;
type Ask = "revert" | "cherry" | "reset" | "branch" | null;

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

export function CommitDetails({ workspaceId, commit, onChanged }: { workspaceId: string; commit: GitHistoryCommit; onChanged: () => void }) {
  const { t, i18n } = useTranslation("history");
  const [details, setDetails] = useState<GitCommitDetails | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [file, setFile] = useState<string | null>(null);
  const [whole, setWhole] = useState<Record<string, string>>({});
  const [opening, setOpening] = useState(false);
  const [ask, setAsk] = useState<Ask>(null);

  useEffect(() => {
    let live = true;
    setDetails(null);
    setError(null);
    setFile(null);
    setWhole({});
    gitCall("get_git_commit_details", { workspaceId, commitHash: commit.sha, maxDiffLines: 3000 })
      .then((a) => {
        if (!live) return;
        const d = readCommitDetails(a);
        setDetails(d);
        setFile(d.files[0]?.path ?? null);
      })
      .catch((e) => live && setError(errorText(e)));
    return () => {
      live = false;
    };
  }, [workspaceId, commit.sha]);

  const openWhole = async (path: string) => {
    setOpening(true);
    try {
      const [diff] = readCommitDiffs(await gitCall("get_git_commit_diff", { workspaceId, sha: commit.sha, path }));
      setWhole((w) => ({ ...w, [path]: diff?.diff ?? "" }));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setOpening(false);
    }
  };
  const when = (ts: number) => (ts ? new Date(ts * 1000).toLocaleString(i18n.language) : "");
  const shown = details?.files.find((f) => f.path === file) ?? null;

  return (
    <section className="history-details" aria-label={t("details")}>
      <header className="history-details-head">
        <h2>
          <BidiText text={commit.summary} />
        </h2>
        <div className="history-actions" role="toolbar" aria-label={t("details")}>
          <button type="button" className="small" onClick={() => setAsk("revert")}>
            {t("revert")}
          </button>
          <button type="button" className="small" onClick={() => setAsk("cherry")}>
            {t("cherryPick")}
          </button>
          <button type="button" className="small" onClick={() => setAsk("reset")}>
            {t("reset")}
          </button>
          <button type="button" className="small" onClick={() => setAsk("branch")}>
            {t("branchHere")}
          </button>
        </div>
      </header>
      <ErrorText error={error} />
      <dl className="history-meta">
        <dt>{t("sha")}</dt>
        <dd>
          <code>{commit.sha}</code>
        </dd>
        <dt>{t("author_")}</dt>
        <dd>
          {commit.author} &lt;{commit.authorEmail}&gt; · {when(details?.authorTime ?? commit.timestamp)}
        </dd>
        {details && (details.committer !== commit.author || details.commitTime !== details.authorTime) && (
          <>
            <dt>{t("committer")}</dt>
            <dd>
              {details.committer} · {when(details.commitTime)}
            </dd>
          </>
        )}
        {commit.parents.length > 0 && (
          <>
            <dt>{t("parents")}</dt>
            <dd>
              {commit.parents.map((p) => (
                <code key={p}>{p.slice(0, 8)} </code>
              ))}
            </dd>
          </>
        )}
      </dl>
      {(details?.message ?? commit.message).trim() !== commit.summary.trim() && <pre className="history-message"><BidiText text={details?.message ?? commit.message} /></pre>}
      {details && (
        <>
          <h3 className="history-subtitle">
            {t("files")} ({details.files.length}) <span className="git-add">+{details.totalAdditions}</span> <span className="git-del">−{details.totalDeletions}</span>
          </h3>
          <ul className="history-files" aria-label={t("files")}>
            {details.files.map((f) => (
              <li key={f.path} aria-label={showBidi(f.path)} aria-current={file === f.path ? "true" : undefined}>
                <button type="button" className="link-button" onClick={() => setFile(f.path)}>
                  <span className={`git-letter git-letter-${f.status}`}>{f.status}</span> {f.oldPath && f.oldPath !== f.path ? <><BidiText text={f.oldPath} /> → </> : ""}
                  <BidiText text={f.path} />
                </button>
                <span className="muted">
                  {" "}
                  +{f.additions} −{f.deletions}
                </span>
              </li>
            ))}
          </ul>
          {shown && (
            <div className="history-file-diff">
              {shown.truncated && !(shown.path in whole) && (
                <p className="muted">
                  {t("truncatedFile")}{" "}
                  <button type="button" className="small" onClick={() => void openWhole(shown.path)} disabled={opening} aria-busy={opening}>
                    {t("openWhole")}
                  </button>
                </p>
              )}
              <DiffView path={shown.path} text={whole[shown.path] ?? shown.diff} binary={shown.isBinary} maxRows={shown.path in whole ? Number.MAX_SAFE_INTEGER : 3000} />
            </div>
          )}
        </>
      )}
      {ask === "revert" && (
        <ConfirmDialog
          title={t("revertTitle")}
          body={t("revertBody", { sha: commit.shortSha, summary: commit.summary })}
          confirmLabel={t("revert")}
          onClose={() => setAsk(null)}
          onConfirm={async () => {
            await gitChange("revert_commit", { workspaceId, commitHash: commit.sha });
            notify("success", t("done"));
            onChanged();
          }}
        />
      )}
      {ask === "cherry" && (
        <ConfirmDialog
          title={t("cherryTitle")}
          body={t("cherryBody", { sha: commit.shortSha, summary: commit.summary })}
          confirmLabel={t("cherryPick")}
          onClose={() => setAsk(null)}
          onConfirm={async () => {
            await gitChange("cherry_pick_commit", { workspaceId, commitHash: commit.sha });
            notify("success", t("done"));
            onChanged();
          }}
        />
      )}
      {ask === "reset" && <ResetDialog workspaceId={workspaceId} commit={commit} onClose={() => setAsk(null)} onDone={onChanged} />}
      {ask === "branch" && <BranchDialog workspaceId={workspaceId} commit={commit} onClose={() => setAsk(null)} />}
    </section>
  );
}
