// One commit: its message, people and parents, its files with their diffs,
// and revert, cherry-pick, reset (asks, the mode chosen) and a branch at it.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { BidiText } from "../../components/bidi";
import { Name } from "../../components/Name";
import { ErrorText } from "../../components/Dialog";
import { errorText } from "../../stores/errors";
import { gitCall } from "../../stores/git/commands";
import { type GitCommitDetails, type GitHistoryCommit } from "../../stores/git/types";
import { readCommitDetails } from "../../stores/git/panelReaders";
import { CommitAsk, type Ask } from "./CommitAsk";
import { CommitFiles } from "./CommitFiles";

export function CommitDetails({ workspaceId, commit, onChanged }: { workspaceId: string; commit: GitHistoryCommit; onChanged: () => void }) {
  const { t, i18n } = useTranslation("history");
  const [details, setDetails] = useState<GitCommitDetails | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [ask, setAsk] = useState<Ask | null>(null);

  useEffect(() => {
    let live = true;
    setDetails(null);
    setError(null);
    gitCall("get_git_commit_details", { workspaceId, commitHash: commit.sha, maxDiffLines: 3000 })
      .then((a) => live && setDetails(readCommitDetails(a)))
      .catch((e) => live && setError(errorText(e)));
    return () => {
      live = false;
    };
  }, [workspaceId, commit.sha]);

  const when = (ts: number) => (ts ? new Date(ts * 1000).toLocaleString(i18n.language) : "");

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
          <Name text={commit.author} /> &lt;<Name text={commit.authorEmail} />&gt; · {when(details?.authorTime ?? commit.timestamp)}
        </dd>
        {details && (details.committer !== commit.author || details.commitTime !== details.authorTime) && (
          <>
            <dt>{t("committer")}</dt>
            <dd>
              <Name text={details.committer} /> · {when(details.commitTime)}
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
          <CommitFiles key={commit.sha} workspaceId={workspaceId} sha={commit.sha} details={details} onError={setError} />
        </>
      )}
      {ask && <CommitAsk ask={ask} workspaceId={workspaceId} commit={commit} onClose={() => setAsk(null)} onChanged={onChanged} />}
    </section>
  );
}
