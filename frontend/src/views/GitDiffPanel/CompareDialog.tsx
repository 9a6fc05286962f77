// Two branches side by side: the commits only one of them has, the files that
// differ with their diffs, and the working tree against the other branch.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog, ErrorText } from "../../components/Dialog";
import { DiffView } from "../../components/diff";
import { errorText } from "../../stores/errors";
import { gitCall } from "../../stores/git/commands";
import { type GitBranchCompare, type GitCommitDiff, type GitHistoryCommit } from "../../stores/git/types";
import { readCommitDiffs, readCompare } from "../../stores/git/panelReaders";
import { Name, NamesIn, nameSlot, nameText } from "../../components/Name";

function Commits({ title, commits }: { title: string; commits: GitHistoryCommit[] }) {
  const { t } = useTranslation("git");
  return (
    <section aria-label={title} className="git-compare-side">
      <h3 className="git-subtitle">{title}</h3>
      {commits.length === 0 ? (
        <p className="muted">{t("noCommits")}</p>
      ) : (
        <ul className="git-commit-list" aria-label={title}>
          {commits.map((c) => (
            <li key={c.sha} aria-label={nameText(c.summary)}>
              <code>{c.shortSha}</code> <Name text={c.summary} />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function CompareDialog({ workspaceId, target, current, onClose }: { workspaceId: string; target: string; current: string; onClose: () => void }) {
  const { t } = useTranslation("git");
  const [worktree, setWorktree] = useState(false);
  const [commits, setCommits] = useState<GitBranchCompare | null>(null);
  const [files, setFiles] = useState<GitCommitDiff[] | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    gitCall("get_git_branch_compare_commits", { workspaceId, targetBranch: target, currentBranch: current, limit: 200 })
      .then((a) => live && setCommits(readCompare(a)))
      .catch((e) => live && setError(errorText(e)));
    return () => {
      live = false;
    };
  }, [workspaceId, target, current]);
  useEffect(() => {
    let live = true;
    setFiles(null);
    setSelected(null);
    const read = worktree
      ? gitCall("get_git_worktree_diff_against_branch", { workspaceId, branch: target })
      : gitCall("get_git_branch_diff_between_branches", { workspaceId, fromBranch: current, toBranch: target });
    read.then((a) => live && setFiles(readCommitDiffs(a))).catch((e) => live && setError(errorText(e)));
    return () => {
      live = false;
    };
  }, [workspaceId, target, current, worktree]);

  // The list names the files; each file's diff is read when it is chosen.
  const [shown, setShown] = useState<GitCommitDiff | null>(null);
  useEffect(() => {
    let live = true;
    setShown(null);
    if (!selected) return;
    const read = worktree
      ? gitCall("get_git_worktree_file_diff_against_branch", { workspaceId, branch: target, path: selected })
      : gitCall("get_git_branch_file_diff_between_branches", { workspaceId, fromBranch: current, toBranch: target, path: selected });
    read.then((a) => live && setShown(readCommitDiffs([a])[0] ?? null)).catch((e) => live && setError(errorText(e)));
    return () => {
      live = false;
    };
  }, [workspaceId, target, current, worktree, selected]);
  return (
    <Dialog
      title={t("compareTitle", { current: nameText(current), target: nameText(target) })}
      onClose={onClose}
      wide
      footer={
        <button type="button" onClick={onClose}>
          {t("close")}
        </button>
      }
    >
      <ErrorText error={error} />
      {commits && (
        <div className="git-compare">
          <Commits title={t("onlyTarget", { name: nameText(target) })} commits={commits.targetOnlyCommits} />
          <Commits title={t("onlyCurrent", { name: nameText(current) })} commits={commits.currentOnlyCommits} />
        </div>
      )}
      <label className="check">
        <input type="checkbox" checked={worktree} onChange={(e) => setWorktree(e.target.checked)} /> <NamesIn text={t("worktreeVsBranch", { name: nameSlot(0) })} names={[target]} />
      </label>
      <h3 className="git-subtitle">{t("filesChanged")}</h3>
      {/* Which side each diff's lines come from: the old side (-) and the new (+). */}
      <p className="muted" role="note">
        <NamesIn
          text={worktree ? t("compareSidesWorktree", { old: nameSlot(0) }) : t("compareSides", { old: nameSlot(0), new: nameSlot(1) })}
          names={worktree ? [target] : [current, target]}
        />
      </p>
      {files === null ? (
        <p className="muted" role="status">
          <span className="spinner" />
        </p>
      ) : files.length === 0 ? (
        <p className="muted">{t("noCommits")}</p>
      ) : (
        <ul className="git-plain-list" aria-label={t("filesChanged")}>
          {files.map((f) => (
            <li key={f.path} aria-label={nameText(f.path)}>
              <button type="button" className="link-button" aria-pressed={selected === f.path} onClick={() => setSelected(f.path)}>
                <span className={`git-letter git-letter-${f.status}`}>{f.status}</span> <Name text={f.path} />
              </button>
            </li>
          ))}
        </ul>
      )}
      {shown && (
        <div className="git-compare-diff">
          <DiffView
            path={shown.path}
            text={shown.diff}
            sides={{
              old: <NamesIn text={t("sideOf", { name: nameSlot(0) })} names={[worktree ? target : current]} />,
              new: worktree ? t("sideWorktree") : <NamesIn text={t("sideOf", { name: nameSlot(0) })} names={[target]} />,
            }}
            binary={shown.isBinary}
            image={shown.isImage ? { oldData: shown.oldImageData, newData: shown.newImageData, oldMime: shown.oldImageMime, newMime: shown.newImageMime } : null}
          />
        </div>
      )}
    </Dialog>
  );
}
