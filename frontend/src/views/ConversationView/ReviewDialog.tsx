// A Codex review of the workspace's changes: what to review (the
// uncommitted changes, the branch against a base, one commit, or the
// person's own instructions), run in a conversation whose thread then shows
// the findings. From the Git tab the review gets a Codex conversation of its
// own.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog, ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { startReviewAvailable } from "../../stores/conversations/served";
import { ensureConversation, startReview, type ReviewTarget } from "../../stores/conversations";
import { openTab } from "../../stores/ui";
import { useWorkspaces } from "../../stores/workspaces";

type Kind = ReviewTarget["type"];

export const reviewAvailable = () => startReviewAvailable();

// The target the form describes, or null while a field it needs is empty.
export function reviewTarget(kind: Kind, value: string): ReviewTarget | null {
  const text = value.trim();
  if (kind === "uncommittedChanges") return { type: kind };
  if (!text) return null;
  if (kind === "baseBranch") return { type: kind, branch: text };
  if (kind === "commit") return { type: kind, sha: text };
  return { type: kind, instructions: text };
}

const KINDS: { kind: Kind; label: "reviewUncommitted" | "reviewBase" | "reviewCommit" | "reviewCustom"; field: "reviewBaseBranch" | "reviewCommitSha" | "reviewInstructions" | null }[] = [
  { kind: "uncommittedChanges", label: "reviewUncommitted", field: null },
  { kind: "baseBranch", label: "reviewBase", field: "reviewBaseBranch" },
  { kind: "commit", label: "reviewCommit", field: "reviewCommitSha" },
  { kind: "custom", label: "reviewCustom", field: "reviewInstructions" },
];

export function ReviewDialog({ onStart, onClose }: { onStart: (target: ReviewTarget) => Promise<void>; onClose: () => void }) {
  const { t } = useTranslation("conversation");
  const { t: tApp } = useTranslation();
  const [kind, setKind] = useState<Kind>("uncommittedChanges");
  const [values, setValues] = useState<Record<string, string>>({ baseBranch: "main" });
  const action = useAction();
  const chosen = KINDS.find((k) => k.kind === kind)!;
  const target = reviewTarget(kind, values[kind] ?? "");
  const submit = (e: React.FormEvent) => {
    e.preventDefault();
    if (target) void action.run(() => onStart(target), onClose);
  };
  return (
    <Dialog title={t("reviewTitle")} onClose={onClose}>
      <form onSubmit={submit} className="review-form">
        <fieldset>
          <legend>{t("reviewTarget")}</legend>
          {KINDS.map((k) => (
            <label key={k.kind} className="check">
              <input type="radio" name="review-target" value={k.kind} checked={kind === k.kind} onChange={() => setKind(k.kind)} /> {t(k.label)}
            </label>
          ))}
        </fieldset>
        {chosen.field && (
          <label className="field">
            <span>{t(chosen.field)}</span>
            {kind === "custom" ? (
              <textarea rows={4} value={values[kind] ?? ""} onChange={(e) => setValues((v) => ({ ...v, [kind]: e.target.value }))} />
            ) : (
              <input type="text" spellCheck={false} value={values[kind] ?? ""} onChange={(e) => setValues((v) => ({ ...v, [kind]: e.target.value }))} />
            )}
          </label>
        )}
        <ErrorText error={action.error} />
        <div className="review-actions">
          <button type="button" onClick={onClose} disabled={action.busy}>
            {tApp("app.cancel")}
          </button>
          <button type="submit" className="primary" disabled={action.busy || !target} aria-busy={action.busy}>
            {action.busy ? t("reviewing") : t("reviewStart")}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

let reviewSeq = 0;

// The Git tab's review: a new Codex conversation runs it and is shown.
export function GitReviewButton({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation("conversation");
  const ws = useWorkspaces((s) => s.workspaces.find((w) => w.id === workspaceId));
  const [open, setOpen] = useState(false);
  if (!reviewAvailable() || !ws) return null;
  const start = async (target: ReviewTarget) => {
    const key = `review-${Date.now().toString(36)}-${++reviewSeq}`;
    ensureConversation(key, { workspaceId, workspacePath: ws.path, engine: "codex" });
    openTab(workspaceId, { id: key, kind: "conversation", title: t("review"), params: { engine: "codex" } });
    await startReview(key, target);
  };
  return (
    <>
      <button type="button" className="small" onClick={() => setOpen(true)}>
        {t("review")}
      </button>
      {open && <ReviewDialog onStart={start} onClose={() => setOpen(false)} />}
    </>
  );
}
