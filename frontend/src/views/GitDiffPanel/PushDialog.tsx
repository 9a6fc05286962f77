// A push: its target (the current branch's upstream until another is typed),
// the commits it would send, tags, force-with-lease (asked first) and a push
// for review with its topic, reviewers and copies.
import { useEffect, useState } from "react";
import { nowT } from "../../i18n";
import { useTranslation } from "react-i18next";
import { Dialog, ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { errorText } from "../../stores/errors";
import { gitChange, useWorkspaceGit } from "../../stores/git";
import { getGitRemoteAvailable, gitCall } from "../../stores/git/commands";
import { type GitBranches, type GitPushPreview } from "../../stores/git/types";
import { readPushPreview } from "../../stores/git/panelReaders";
import { notify } from "../../stores/notices";
import { Name, nameText } from "../../components/Name";
import { SuggestField } from "../../components/SuggestField";

// The remote and branch a push of the current branch goes to: its upstream
// when it has one, else origin (or the first remote) and the same name.
export function pushTarget(branches: GitBranches | null, current: string): { remote: string; branch: string; remotes: string[] } {
  const remotes = [...new Set((branches?.remoteBranches ?? []).map((b) => b.remote ?? "origin"))];
  if (!remotes.length) remotes.push("origin");
  const upstream = branches?.localBranches.find((b) => b.isCurrent)?.upstream ?? null;
  if (upstream && upstream.includes("/")) {
    const at = upstream.indexOf("/");
    return { remote: upstream.slice(0, at), branch: upstream.slice(at + 1), remotes };
  }
  return { remote: remotes.includes("origin") ? "origin" : remotes[0]!, branch: current, remotes };
}

// A field holds a name as the naming rule shows it (a direction control in
// an input would reorder the text around it, and no mark can go there);
// what it holds is read back as the name it shows, so an untouched or
// typed target still pushes to the repository's own names.
export function namedByField(text: string, names: readonly string[]): string {
  return names.find((name) => nameText(name) === text) ?? text;
}

// What a field of the target holds: its text and, when it was chosen from
// the suggestions, the name chosen (which wins over another name whose text
// reads the same).
export interface TargetField {
  text: string;
  chosen: string | null;
}

// The name a push goes to: the untouched target's own, the one chosen, or
// the one the typed text shows.
export function targetName(field: TargetField | null, untouched: string, names: readonly string[]): string {
  if (!field) return untouched;
  return field.chosen ?? namedByField(field.text, [untouched, ...names]);
}

// The branches offered for a push to `remote`: the current branch's name,
// then those the remote has.
export function remoteBranchNames(branches: GitBranches | null, remote: string, current: string): string[] {
  const prefix = `${remote}/`;
  const names = (branches?.remoteBranches ?? [])
    .filter((b) => (b.remote ?? "origin") === remote && b.name.startsWith(prefix))
    .map((b) => b.name.slice(prefix.length))
    .filter((name) => name && name !== "HEAD");
  return [...new Set([...(current ? [current] : []), ...names])];
}

// Whether the repository has any remote at all: undefined until known (or
// where the service cannot say).
function useHasRemote(workspaceId: string): boolean | undefined {
  const [has, setHas] = useState<boolean | undefined>(undefined);
  useEffect(() => {
    if (!getGitRemoteAvailable()) return;
    let live = true;
    gitCall("get_git_remote", { workspaceId })
      .then((url) => live && setHas(typeof url === "string" && url.trim() !== ""))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [workspaceId]);
  return has;
}

export function PushDialog({ workspaceId, onClose }: { workspaceId: string; onClose: () => void }) {
  const { t } = useTranslation("git");
  const git = useWorkspaceGit(workspaceId);
  // No remote: nothing can be pushed, and the dialog says how to add one
  // instead of a preview of a branch "to be created" and git's refusal.
  const noRemote = useHasRemote(workspaceId) === false;
  const current = git.branches?.currentBranch ?? git.status?.branchName ?? "";
  const initial = pushTarget(git.branches, current);
  // Until the person types a target, it follows the repository's state, which
  // may still be on its way when the dialog opens.
  const [typedRemote, setRemote] = useState<TargetField | null>(null);
  const [typedBranch, setBranch] = useState<TargetField | null>(null);
  const remoteField = typedRemote?.text ?? nameText(initial.remote);
  const branchField = typedBranch?.text ?? nameText(initial.branch);
  const remote = targetName(typedRemote, initial.remote, initial.remotes);
  const branches = remoteBranchNames(git.branches, remote, current);
  const branch = targetName(typedBranch, initial.branch, branches);
  const [force, setForce] = useState(false);
  const [tags, setTags] = useState(false);
  const [review, setReview] = useState(false);
  const [topic, setTopic] = useState("");
  const [reviewers, setReviewers] = useState("");
  const [cc, setCc] = useState("");
  const [askForce, setAskForce] = useState(false);
  const { busy, error, run } = useAction();

  const push = () => {
    setAskForce(false);
    const params = {
      workspaceId,
      remote: remote.trim() || null,
      branch: branch.trim() || null,
      forceWithLease: force || null,
      pushTags: tags || null,
      pushToGerrit: review || null,
      topic: review && topic.trim() ? topic.trim() : null,
      reviewers: review && reviewers.trim() ? reviewers.trim() : null,
      cc: review && cc.trim() ? cc.trim() : null,
    };
    // The outcome is told even when the dialog was closed meanwhile.
    return run(() => gitChange("push_git", params, "push"), onClose).then((ok) => ok && notify("success", () => nowT(t)("done_push")));
  };

  return (
    <Dialog
      title={t("pushTitle")}
      onClose={onClose}
      wide
      footer={
        <>
          <button type="button" onClick={onClose} disabled={busy}>
            {t("cancel")}
          </button>
          <button type="button" className={force ? "danger" : "primary"} disabled={busy || noRemote} aria-busy={busy} onClick={() => (force ? setAskForce(true) : void push())}>
            {busy ? t("running_push") : force ? t("forcePush") : t("push")}
          </button>
        </>
      }
    >
      <div className="form">
        <div className="git-row">
          <div className="field">
            <span aria-hidden="true">{t("pushRemote")}</span>
            <SuggestField label={t("pushRemote")} value={remoteField} options={initial.remotes} onChange={(text, chosen) => setRemote({ text, chosen })} />
          </div>
          <div className="field">
            <span aria-hidden="true">{t("pushBranch")}</span>
            <SuggestField label={t("pushBranch")} value={branchField} options={branches} onChange={(text, chosen) => setBranch({ text, chosen })} />
          </div>
        </div>
        {noRemote ? (
          <p className="muted" role="status">
            {t("pushNoRemote")}
          </p>
        ) : (
          <PushPreview workspaceId={workspaceId} remote={remote} branch={branch} />
        )}
        <label className="check">
          <input type="checkbox" checked={tags} onChange={(e) => setTags(e.target.checked)} /> {t("pushTags")}
        </label>
        <label className="check">
          <input type="checkbox" checked={force} onChange={(e) => setForce(e.target.checked)} /> {t("forceWithLease")}
        </label>
        <label className="check">
          <input type="checkbox" checked={review} onChange={(e) => setReview(e.target.checked)} /> {t("review")}
        </label>
        {review && (
          <div className="git-row">
            <label className="field">
              <span>{t("topic")}</span>
              <input value={topic} onChange={(e) => setTopic(e.target.value)} />
            </label>
            <label className="field">
              <span>{t("reviewers")}</span>
              <input value={reviewers} onChange={(e) => setReviewers(e.target.value)} />
            </label>
            <label className="field">
              <span>{t("cc")}</span>
              <input value={cc} onChange={(e) => setCc(e.target.value)} />
            </label>
          </div>
        )}
        <ErrorText error={error} />
      </div>
      {askForce && (
        <Dialog
          title={t("forceTitle")}
          onClose={() => setAskForce(false)}
          footer={
            <>
              <button type="button" onClick={() => setAskForce(false)}>
                {t("cancel")}
              </button>
              <button type="button" className="danger" onClick={() => void push()}>
                {t("forcePush")}
              </button>
            </>
          }
        >
          <p>{t("forceBody", { branch: nameText(branch || current), remote: nameText(remote) })}</p>
        </Dialog>
      )}
    </Dialog>
  );
}

// The commits a push to the target would send (the first fifty), read
// again whenever the target changes.
function PushPreview({ workspaceId, remote, branch }: { workspaceId: string; remote: string; branch: string }) {
  const { t } = useTranslation("git");
  const [preview, setPreview] = useState<GitPushPreview | null>(null);
  const [previewError, setPreviewError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setPreview(null);
    setPreviewError(null);
    if (!remote.trim() || !branch.trim()) return;
    gitCall("get_git_push_preview", { workspaceId, remote: remote.trim(), branch: branch.trim(), limit: 50 })
      .then((answer) => live && setPreview(readPushPreview(answer)))
      .catch((e) => live && setPreviewError(errorText(e)));
    return () => {
      live = false;
    };
  }, [workspaceId, remote, branch]);
  return (
    <section aria-label={t("pushCommits")}>
      <h3 className="git-subtitle">{t("pushCommits")}</h3>
      {previewError ? (
        <ErrorText error={previewError} />
      ) : !remote.trim() || !branch.trim() ? (
        <p className="muted">{t("pushNeedsTarget")}</p>
      ) : !preview ? (
        <p className="muted" role="status">
          <span className="spinner" /> {t("pushLoading")}
        </p>
      ) : (
        <>
          {!preview.targetFound && <p className="muted">{t("pushNew", { branch: nameText(preview.targetBranch || branch) })}</p>}
          {preview.commits.length === 0 ? (
            <p className="muted">{t(preview.targetFound ? "pushNone" : "pushNoneNew")}</p>
          ) : (
            <ul className="git-commit-list" aria-label={t("pushCommits")}>
              {preview.commits.map((c) => (
                <li key={c.sha} aria-label={nameText(c.summary)}>
                  <code>{c.shortSha}</code> <Name text={c.summary} /> <span className="muted">— <Name text={c.author} /></span>
                </li>
              ))}
              {preview.hasMore && <li className="muted">{t("pushMore")}</li>}
            </ul>
          )}
        </>
      )}
    </section>
  );
}
