// Fetch, pull (with the strategies the command offers), push (the commits it
// would send shown first; force-with-lease asks first; a push for review) and
// sync, with progress while one runs and git's own text when it fails.
import { useState } from "react";
import { nowT } from "../../i18n";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { MenuButton } from "../../components/Menu";
import { NamesIn, nameSlot } from "../../components/Name";
import { gitChange, useWorkspaceGit } from "../../stores/git";
import { notify } from "../../stores/notices";
import { failureText } from "./failure";
import { PushDialog } from "./PushDialog";
import { useKeptText } from "../../components/useKeptText";

type Op = "fetch" | "pull" | "push" | "sync";

// git's words for a pull on a branch that tracks nothing: not a failure of
// the person's, only a step still to take, said as such.
const NO_UPSTREAM = /^\s*There is no tracking information for the current branch/;

export function RemoteBar({ workspaceId, compact }: { workspaceId: string; compact?: boolean }) {
  const { t } = useTranslation("git");
  const git = useWorkspaceGit(workspaceId);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useKeptText();
  const [pushing, setPushing] = useState(false);
  const running = git.running;

  const run = async (op: Op, work: () => Promise<unknown>) => {
    setError(null);
    setNote(null);
    try {
      await work();
      notify("success", () => nowT(t)(`done_${op}`));
    } catch (e) {
      const text = failureText(workspaceId, e, t);
      const branch = git.branches?.localBranches.find((b) => b.isCurrent)?.name ?? "<branch>";
      if ((op === "pull" || op === "sync") && NO_UPSTREAM.test(text)) setNote(() => nowT(t)("noUpstreamToPull", { branch }));
      else setError(text);
    }
  };
  const pull = (strategy: string | null) => run("pull", () => gitChange("pull_git", { workspaceId, strategy }, "pull"));
  const current = git.branches?.localBranches.find((b) => b.isCurrent);

  return (
    <div className={compact ? "git-remote compact" : "git-remote"}>
      <div className="git-remote-buttons" role="toolbar" aria-label={t("pushRemote")}>
        <button type="button" className="small" disabled={running !== null} onClick={() => run("fetch", () => gitChange("git_fetch", { workspaceId }, "fetch"))}>
          {t("fetch")}
        </button>
        <span className="git-split-button">
          <button type="button" className="small" disabled={running !== null} onClick={() => pull(null)}>
            {t("pull")}
          </button>
          <MenuButton
            label={t("pullOptions")}
            className="small icon-button"
            items={[
              { label: t("pullMerge"), onSelect: () => void pull(null) },
              { label: t("pullRebase"), onSelect: () => void pull("--rebase") },
              { label: t("pullFfOnly"), onSelect: () => void pull("--ff-only") },
              { label: t("pullNoFf"), onSelect: () => void pull("--no-ff") },
              { label: t("pullSquash"), onSelect: () => void pull("--squash") },
            ]}
          >
            ▾
          </MenuButton>
        </span>
        <button type="button" className="small" disabled={running !== null} onClick={() => setPushing(true)}>
          {t("push")}
        </button>
        <button type="button" className="small" disabled={running !== null} onClick={() => run("sync", () => gitChange("sync_git", { workspaceId }, "sync"))}>
          {t("sync")}
        </button>
        {!compact && current && (
          <span className="muted git-ahead">
            {current.upstream ? (
              <NamesIn text={t("aheadBehind", { ahead: current.ahead, behind: current.behind, upstream: nameSlot(0) })} names={[current.upstream]} />
            ) : (
              t("noUpstream")
            )}
          </span>
        )}
      </div>
      {running && (
        <p className="git-progress" role="status">
          <span className="spinner" /> {t(`running_${running}`, { defaultValue: t("running_branch") })}
        </p>
      )}
      {note && (
        <p className="warning-text" role="status">
          {note}
        </p>
      )}
      <ErrorText error={error} />
      {pushing && <PushDialog workspaceId={workspaceId} onClose={() => setPushing(false)} />}
    </div>
  );
}
