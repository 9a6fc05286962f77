// The open chat: its turns as they stream, and the message being written,
// sent with Enter (Shift+Enter for a new line) and cancelled while it runs.
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import type { ChatThread } from "./model";

interface Props {
  ready: boolean;
  active: ChatThread | null;
  streaming: string | null;
  error: string | null;
  draft: string;
  onDraft: (text: string) => void;
  onSend: () => void;
  onCancel: (requestId: string) => void;
}

export function ChatConversation({ ready, active, streaming, error, draft, onDraft, onSend, onCancel }: Props) {
  const { t } = useTranslation("chat");
  const log = useRef<HTMLDivElement>(null);
  useEffect(() => {
    log.current?.scrollTo?.({ top: log.current.scrollHeight });
  }, [active]);

  return (
    <section className="vchat-main" aria-label={active?.title || t("title")}>
      <div className="vchat-log" ref={log} role="log" aria-label={t("title")} aria-live="polite">
        {!ready ? null : !active || active.turns.length === 0 ? (
          <p className="muted">{t("empty")}</p>
        ) : (
          active.turns.map((turn, i) => (
            <article key={i} className={`vchat-turn ${turn.role}`} aria-label={turn.role === "user" ? t("you") : t("assistant")}>
              {turn.reasoning && (
                <details>
                  <summary>{t("thinking")}</summary>
                  <p className="vchat-reasoning">{turn.reasoning}</p>
                </details>
              )}
              <p className="vchat-text">{turn.content}</p>
              {turn.error && <ErrorText error={turn.error} />}
            </article>
          ))
        )}
        {streaming && (
          <p className="muted" role="status">
            {t("streaming")}
          </p>
        )}
      </div>
      <ErrorText error={error} />
      <form
        className="vchat-composer"
        onSubmit={(e) => {
          e.preventDefault();
          onSend();
        }}
      >
        <textarea
          aria-label={t("message")}
          rows={3}
          value={draft}
          onChange={(e) => onDraft(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
              e.preventDefault();
              onSend();
            }
          }}
        />
        {streaming ? (
          <button type="button" onClick={() => onCancel(streaming)}>
            {t("cancel")}
          </button>
        ) : (
          <button type="submit" className="primary" disabled={!draft.trim()}>
            {t("send")}
          </button>
        )}
      </form>
    </section>
  );
}
