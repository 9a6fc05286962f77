// What the agent waits for: an approval (the command or the diff, with
// Approve and Decline) or a question with its options.
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { useNoticeClearance } from "../../components/Notices";
import { alwaysAllow, alwaysAllowAvailable, answerRequest } from "../../stores/conversations";
import type { PendingRequest } from "../../stores/conversations/reducer";
import { Diff } from "./MessageRows";

export function Requests({ conversationKey, requests }: { conversationKey: string; requests: PendingRequest[] }) {
  return requests.length === 0 ? null : <RequestCards conversationKey={conversationKey} requests={requests} />;
}

function RequestCards({ conversationKey, requests }: { conversationKey: string; requests: PendingRequest[] }) {
  // The cards stand above the composer: a notice does not cover them either.
  const root = useRef<HTMLDivElement>(null);
  useNoticeClearance(root);
  return (
    <div className="requests" ref={root}>
      {requests.map((r) => (r.kind === "question" ? <QuestionCard key={String(r.requestId)} conversationKey={conversationKey} request={r} /> : <ApprovalCard key={String(r.requestId)} conversationKey={conversationKey} request={r} />))}
    </div>
  );
}

function ApprovalCard({ conversationKey, request }: { conversationKey: string; request: PendingRequest }) {
  const { t } = useTranslation("conversation");
  const title = request.kind === "command" ? t("approvalCommand") : request.kind === "fileChange" ? t("approvalFile") : t("approvalOther");
  const headingId = `approval-${String(request.requestId)}`;
  return (
    <section className="request-card" role="group" aria-labelledby={headingId}>
      <h4 id={headingId}>{title}</h4>
      {request.command && <pre className="request-command">{request.command}</pre>}
      {request.cwd && <p className="muted">{request.cwd}</p>}
      {request.changes.map((c, i) => (
        <div key={i}>
          <p className="request-path">{c.path}</p>
          {c.diff && <Diff diff={c.diff} />}
        </div>
      ))}
      {request.appliedHere && <p className="muted request-reason">{t("approvalAppliedHere")}</p>}
      {request.reason && <p className="muted request-reason">{request.reason}</p>}
      {request.ruleCommand && (
        <p className="muted" id={`${headingId}-rule`}>
          {t("alwaysAllowRule")}
        </p>
      )}
      <ErrorText error={request.error} />
      <div className="row-actions">
        <button type="button" className="primary" disabled={request.answering} onClick={() => void answerRequest(conversationKey, request, { decision: "accept" })}>
          {t("approve")}
        </button>
        {request.ruleCommand && alwaysAllowAvailable() && (
          <button
            type="button"
            disabled={request.answering}
            aria-describedby={`${headingId}-rule`}
            onClick={() => void alwaysAllow(conversationKey, request)}
          >
            {t("alwaysAllow")}
          </button>
        )}
        <button type="button" disabled={request.answering} onClick={() => void answerRequest(conversationKey, request, { decision: "decline" })}>
          {t("decline")}
        </button>
      </div>
    </section>
  );
}

function QuestionCard({ conversationKey, request }: { conversationKey: string; request: PendingRequest }) {
  const { t } = useTranslation("conversation");
  const [picked, setPicked] = useState<Record<string, string>>({});
  const [typed, setTyped] = useState<Record<string, string>>({});
  const submit = () => {
    const answers: Record<string, { answers: string[] }> = {};
    for (const q of request.questions) {
      const value = picked[q.id] ?? typed[q.id] ?? "";
      answers[q.id] = { answers: value ? [value] : [] };
    }
    void answerRequest(conversationKey, request, { answers });
  };
  return (
    <section className="request-card" aria-label={t("question")}>
      <h4>{t("question")}</h4>
      {request.questions.map((q) => (
        <fieldset key={q.id} className="question">
          <legend>{q.header ? `${q.header}: ${q.question}` : q.question}</legend>
          {q.options.length > 0 ? (
            q.options.map((o) => (
              <label key={o.label} className="question-option">
                <input type="radio" name={`${String(request.requestId)}-${q.id}`} checked={picked[q.id] === o.label} onChange={() => setPicked((p) => ({ ...p, [q.id]: o.label }))} />
                <span>{o.label}</span>
                {o.description && <span className="muted"> — {o.description}</span>}
              </label>
            ))
          ) : (
            <input type="text" aria-label={q.question} value={typed[q.id] ?? ""} onChange={(e) => setTyped((p) => ({ ...p, [q.id]: e.target.value }))} />
          )}
        </fieldset>
      ))}
      <ErrorText error={request.error} />
      <div className="row-actions">
        <button type="button" className="primary" disabled={request.answering} onClick={submit}>
          {t("answer")}
        </button>
      </div>
    </section>
  );
}
