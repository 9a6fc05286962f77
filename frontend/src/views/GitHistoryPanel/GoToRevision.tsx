// A revision typed by the person (an id, a branch, a tag, HEAD~2) resolved
// to its commit, which the history then shows as if chosen in the list.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { addNativeErrorRules } from "../../i18n/nativeErrors";
import { gitCall } from "../../stores/git/commands";
import { type GitHistoryCommit } from "../../stores/git/types";
import { readCommitDetails } from "../../stores/git/panelReaders";

addNativeErrorRules([
  { pattern: /^Commit target cannot be empty\.$/, key: "history:refEmpty" },
  { pattern: /^Commit or ref not found: (.+)$/s, key: "history:refNotFound", values: ["target"] },
  { pattern: /^Target does not resolve to a commit: (.+)$/s, key: "history:refNotCommit", values: ["target"] },
]);

// The commit as the list would hold it, from its details.
export async function commitAtRevision(workspaceId: string, target: string): Promise<GitHistoryCommit> {
  const sha = String(await gitCall("resolve_git_commit_ref", { workspaceId, target }));
  const d = readCommitDetails(await gitCall("get_git_commit_details", { workspaceId, commitHash: sha, maxDiffLines: 1 }));
  return {
    sha,
    shortSha: sha.slice(0, 7),
    summary: d.summary,
    message: d.message,
    author: d.author,
    authorEmail: d.authorEmail,
    timestamp: d.authorTime,
    parents: d.parents,
    refs: [],
  };
}

export function GoToRevision({ workspaceId, onFound }: { workspaceId: string; onFound: (commit: GitHistoryCommit) => void }) {
  const { t } = useTranslation("history");
  const [target, setTarget] = useState("");
  const { busy, error, run } = useAction();
  return (
    <form
      className="history-goto"
      aria-label={t("goToTitle")}
      onSubmit={(e) => {
        e.preventDefault();
        void run(async () => onFound(await commitAtRevision(workspaceId, target)));
      }}
    >
      <input aria-label={t("goTo")} placeholder={t("goToHint")} value={target} spellCheck={false} onChange={(e) => setTarget(e.target.value)} aria-invalid={!!error} />
      <button type="submit" className="small" disabled={busy} aria-busy={busy}>
        {t("go")}
      </button>
      <ErrorText error={error} />
    </form>
  );
}
