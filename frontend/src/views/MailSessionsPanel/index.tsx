// The mail sessions (a conversation continued by mail): their state, pause,
// resume and stop, and checking the inbox now. Their settings live in Settings.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText, NativeErrorBody } from "../../components/Dialog";
import { Icon } from "../../components/Icon";
import { useAction } from "../../components/useAction";
import { registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import { listEmailMailSessions, listEmailMailSessionsAvailable, mutateEmailMailSession } from "../../stores/companion/mail";
import type { CheckEmailInboxResult, EmailMailSessionList, EmailMailSessionRow, EmailMailTimelineEvent } from "../../native/commands.generated";
import { checkMailNow, workMailQueue } from "../../stores/companion/mail";
import type { TabViewProps } from "../../stores/ui";
import { strings } from "./strings";
import "./mail-sessions.css";

registerStrings("mail", strings);

export default function MailSessionsPanel(_props: TabViewProps) {
  const { t } = useTranslation("mail");
  const [list, setList] = useState<EmailMailSessionList | null>(null);
  const { busy: checking, error, run, setError } = useAction();
  const [checked, setChecked] = useState<CheckEmailInboxResult | null>(null);

  const load = useCallback(async () => {
    try {
      setList(await listEmailMailSessions({}));
      setError(null);
    } catch (e) {
      setError(errorText(e));
    }
  }, []);

  useEffect(() => {
    if (listEmailMailSessionsAvailable()) void load();
  }, [load]);

  if (!listEmailMailSessionsAvailable()) return <p className="companion-unavailable">{t("notAvailable")}</p>;

  const mutate = async (row: EmailMailSessionRow, action: SessionAction) => {
    try {
      setList(await mutateEmailMailSession({ request: { sessionId: row.sessionId, action } }));
      setError(null);
    } catch (e) {
      setError(errorText(e));
    }
  };
  const check = () =>
    run(async () => {
      // The queued replies are carried out at once, as the schedule would.
      setChecked(await checkMailNow());
      await load();
    });
  // A reply held for the user: confirmed, it joins the queue and runs.
  const decide = async (ev: EmailMailTimelineEvent, action: "confirm" | "ignore") => {
    try {
      setList(await mutateEmailMailSession({ request: { sessionId: ev.sessionId, action, commandId: ev.id } }));
      setError(null);
      if (action === "confirm") {
        await workMailQueue();
        await load();
      }
    } catch (e) {
      setError(errorText(e));
    }
  };
  const listener = list?.listener;

  return (
    <div className="mail-sessions">
      <header className="ms-header">
        <h2>{t("title")}</h2>
        <button type="button" disabled={checking} onClick={() => void check()}>
          {t("check")}
        </button>
      </header>
      {checking && (
        <p role="status">
          <progress aria-label={t("checking")} /> {t("checking")}
        </p>
      )}
      {checked && (
        <p role="status">
          {t("checked", {
            scanned: checked.scannedCount,
            accepted: checked.acceptedCount,
            queued: checked.queuedCount,
            confirm: checked.needsConfirmationCount,
            rejected: checked.rejectedCount,
          })}
        </p>
      )}
      <ErrorText error={error} />
      {listener && (
        <p className="muted">
          {listener.enabled ? t("listener", { state: listener.connectionState }) : t("listenerOff")}
          {listener.readOnly && ` · ${t("readOnly")}`}
          {listener.lastCheckedAt && ` · ${t("lastChecked", { when: new Date(listener.lastCheckedAt).toLocaleString() })}`}
        </p>
      )}
      {list && list.sessions.length === 0 && <p className="muted">{t("empty")}</p>}
      <ul className="ms-list" aria-label={t("title")}>
        {(list?.sessions ?? []).map((row) => (
          <MailSession key={row.sessionId} row={row} onAction={(action) => void mutate(row, action)} />
        ))}
      </ul>
      {list && list.timeline.length > 0 && <MailTimeline events={list.timeline} onDecide={(ev, action) => void decide(ev, action)} />}
    </div>
  );
}

type SessionAction = "pause" | "resume" | "close";

// One mail session: its state, the buttons its state allows, its counts and
// the latest summary or refusal.
function MailSession({ row, onAction }: { row: EmailMailSessionRow; onAction: (action: SessionAction) => void }) {
  const { t } = useTranslation("mail");
  const name = row.threadName || row.workspaceName || row.threadId;
  return (
    <li className="ms-card" aria-label={name}>
      <div className="ms-row">
        <strong>{name}</strong>
        <span className={`ms-state ${row.state}`} role="status">
          {t(`state_${row.state}`)}
        </span>
        <span className="spacer" />
        {row.state === "enabled" && (
          <button type="button" className="small" aria-label={t("pause", { name })} onClick={() => onAction("pause")}>
            <Icon name="pause" />
          </button>
        )}
        {row.state === "paused" && (
          <button type="button" className="small" aria-label={t("resume", { name })} onClick={() => onAction("resume")}>
            ▶
          </button>
        )}
        {row.state !== "closed" && (
          <button type="button" className="small" aria-label={t("stop", { name })} onClick={() => onAction("close")}>
            ■
          </button>
        )}
      </div>
      <p className="muted">
        {t("counts", { out: row.outboundCount, in: row.inboundCount, queued: row.queuedCount, confirm: row.needsConfirmationCount })}
      </p>
      {row.latestSummary && <p>{row.latestSummary}</p>}
      {row.latestRejectReason && (
        <p className="error-text">
          <NativeErrorBody error={row.latestRejectReason} />
        </p>
      )}
    </li>
  );
}

// The latest hundred mails sent and received, a held reply with its choice.
function MailTimeline({ events, onDecide }: { events: EmailMailTimelineEvent[]; onDecide: (ev: EmailMailTimelineEvent, action: "confirm" | "ignore") => void }) {
  const { t } = useTranslation("mail");
  return (
    <section aria-label={t("timeline")}>
      <h3>{t("timeline")}</h3>
      <ul className="ms-timeline">
        {events.slice(0, 100).map((ev) => (
          <li key={ev.id}>
            <span className="muted">{new Date(ev.occurredAt).toLocaleString()}</span> {t(ev.direction === "outbound" ? "sent" : "received")} ·{" "}
            {t(`status_${ev.status}` as "status_queued", { defaultValue: ev.status })}
            {ev.action && ` · ${t(`action_${ev.action}` as "action_next", { defaultValue: ev.action })}`}
            {ev.subject && ` · ${ev.subject}`}
            {ev.detail && ` · ${ev.detail}`}
            {ev.rejectReason && ` · ${ev.rejectReason}`}
            {ev.status === "needsconfirmation" && (
              <>
                {" "}
                <button type="button" className="small" onClick={() => onDecide(ev, "confirm")}>
                  {t("confirm")}
                </button>
                <button type="button" className="small" onClick={() => onDecide(ev, "ignore")}>
                  {t("ignore")}
                </button>
              </>
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}
