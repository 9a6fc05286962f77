// The pull-request workflow: its defaults filled in, then check, push,
// create and an optional comment, each step's outcome shown as it came.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog, ErrorText, NativeErrorBody } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { BidiText, showBidi } from "../../components/bidi";
import { errorText } from "../../stores/errors";
import { gitCall } from "../../stores/git/commands";
import { type GitPrWorkflowDefaults, type GitPrWorkflowResult } from "../../stores/git/types";
import { readPrDefaults, readPrResult } from "../../stores/git/panelReaders";

export function WorkflowDialog({ workspaceId, onClose, onCreated }: { workspaceId: string; onClose: () => void; onCreated: () => void }) {
  const { t } = useTranslation("github");
  const [form, setForm] = useState<GitPrWorkflowDefaults | null>(null);
  const [comment, setComment] = useState(false);
  const { busy, error, run, setError } = useAction();
  const [result, setResult] = useState<GitPrWorkflowResult | null>(null);

  useEffect(() => {
    let live = true;
    gitCall("get_git_pr_workflow_defaults", { workspaceId })
      .then((a) => live && setForm(readPrDefaults(a)))
      .catch((e) => live && setError(errorText(e)));
    return () => {
      live = false;
    };
  }, [workspaceId]);

  const field = (key: "upstreamRepo" | "baseBranch" | "headOwner" | "headBranch" | "title") => (
    <label className="field">
      <span>{t(key)}</span>
      <input value={form?.[key] ?? ""} onChange={(e) => setForm((f) => (f ? { ...f, [key]: e.target.value } : f))} />
    </label>
  );
  const create = async () => {
    if (!form) return;
    await run(async () => {
      const r = readPrResult(
        await gitCall("create_git_pr_workflow", {
          workspaceId,
          upstreamRepo: form.upstreamRepo.trim(),
          baseBranch: form.baseBranch.trim(),
          headOwner: form.headOwner.trim(),
          headBranch: form.headBranch.trim(),
          title: form.title.trim(),
          body: form.body,
          commentAfterCreate: comment,
          commentBody: comment ? form.commentBody : null,
        }),
      );
      setResult(r);
      if (r.ok || r.status === "existing") onCreated();
    });
  };

  return (
    <Dialog
      title={t("workflowTitle")}
      onClose={onClose}
      wide
      footer={
        <>
          <button type="button" onClick={onClose} disabled={busy}>
            {result?.ok ? t("close") : t("cancel")}
          </button>
          {!result?.ok && (
            <button type="button" className="primary" onClick={create} disabled={busy || !form || !form.title.trim()} aria-busy={busy}>
              {busy ? t("creating") : t("create")}
            </button>
          )}
        </>
      }
    >
      {!form && !error && (
        <p role="status" className="muted">
          <span className="spinner" /> {t("loading")}
        </p>
      )}
      {form && (
        <div className="form">
          {!form.canCreate && form.disabledReason && <p className="warning-text">{t("cannotCreate", { reason: showBidi(form.disabledReason) })}</p>}
          <div className="git-row">
            {field("upstreamRepo")}
            {field("baseBranch")}
          </div>
          <div className="git-row">
            {field("headOwner")}
            {field("headBranch")}
          </div>
          {field("title")}
          <label className="field">
            <span>{t("body")}</span>
            <textarea rows={5} value={form.body} onChange={(e) => setForm({ ...form, body: e.target.value })} />
          </label>
          <label className="check">
            <input type="checkbox" checked={comment} onChange={(e) => setComment(e.target.checked)} /> {t("commentAfter")}
          </label>
          {comment && (
            <label className="field">
              <span>{t("commentBody")}</span>
              <textarea rows={2} value={form.commentBody} onChange={(e) => setForm({ ...form, commentBody: e.target.value })} />
            </label>
          )}
        </div>
      )}
      <ErrorText error={error} />
      {result && (
        <section aria-label={t("stages")} className="gh-result">
          <p role={result.ok ? "status" : "alert"} className={result.ok ? "" : "error-text"}>
            {result.ok && result.prNumber ? t("created", { number: result.prNumber }) : result.ok ? <BidiText text={result.message} /> : <NativeErrorBody error={result.message} />}
            {result.prUrl && (
              <>
                {" "}
                <a href={result.prUrl} target="_blank" rel="noreferrer">
                  {result.prUrl}
                </a>
              </>
            )}
          </p>
          <ol className="gh-stages" aria-label={t("stages")}>
            {result.stages.map((s) => (
              <li key={s.key} aria-label={t(`stage_${s.key}`, { defaultValue: s.key })} className={`gh-stage gh-stage-${s.status}`}>
                <strong>{t(`stage_${s.key}`, { defaultValue: s.key })}</strong> <span className="muted">{t(`status_${s.status}`, { defaultValue: s.status })}</span>
                {s.detail && <div><BidiText text={s.detail} /></div>}
                {s.stderr && s.status === "failed" && <pre className="code-block"><BidiText text={s.stderr} /></pre>}
              </li>
            ))}
          </ol>
          {result.nextActionHint && (
            <p>
              {t("hint")} <BidiText text={result.nextActionHint} />
            </p>
          )}
          {result.retryCommand && (
            <>
              <p>{t("retry")}</p>
              <pre className="code-block"><BidiText text={result.retryCommand} /></pre>
            </>
          )}
        </section>
      )}
    </Dialog>
  );
}
