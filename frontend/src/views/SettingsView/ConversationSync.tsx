// Conversation sync: the Claude conversations of this machine uploaded to the
// person's own conversation service (its address and access token), with a
// button that starts a pass now. The address is remembered by the page; the
// token is handed to the program only and held while it runs, never written
// to disk in the clear, so it is typed again after a restart.
import { useId, useState } from "react";
import { nowT } from "../../i18n";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import {
  conversationSyncConfigure,
  conversationSyncConfigureAvailable,
  conversationSyncWake,
  conversationSyncWakeAvailable,
} from "../../stores/settings/sync";
import { patchClientStore, readClientValue } from "../../stores/clientStore";
import { notify } from "../../stores/notices";
import { pageErrorText } from "../../i18n/pageError";

export function conversationSyncAvailable(): boolean {
  return conversationSyncConfigureAvailable() && conversationSyncWakeAvailable();
}

// Whether the sync was turned on in this run of the program.
let onThisRun = false;

export function ConversationSync() {
  const { t } = useTranslation("settings");
  const id = useId();
  const [enabled, setEnabled] = useState(onThisRun);
  const [baseUrl, setBaseUrl] = useState(readClientValue("app", "conversationSyncUrl", ""));
  const [token, setToken] = useState("");
  const { busy, error, run, setError } = useAction();
  if (!conversationSyncAvailable()) return <p>{t("unavailable")}</p>;
  const save = (event: React.FormEvent) => {
    event.preventDefault();
    const url = baseUrl.trim();
    if (enabled && !/^https?:\/\/\S+$/i.test(url)) return setError(pageErrorText(() => nowT(t)("sync.badUrl")));
    if (enabled && !token.trim() && !onThisRun) return setError(pageErrorText(() => nowT(t)("sync.needToken")));
    void run(async () => {
      await conversationSyncConfigure({ enabled, baseUrl: url || null, token: token.trim() || null });
      patchClientStore("app", { conversationSyncUrl: url });
      onThisRun = enabled && (!!token.trim() || onThisRun);
      setToken("");
      notify("success", () => nowT(t)(enabled ? "sync.on" : "sync.off"));
    });
  };
  return (
    <form className="form" aria-label={t("sync.title")} onSubmit={save}>
      <label className="check">
        <input type="checkbox" checked={enabled} onChange={(e) => setEnabled(e.target.checked)} />
        <span>{t("sync.enabled")}</span>
      </label>
      <label className="field">
        <span>{t("sync.url")}</span>
        <input type="text" inputMode="url" value={baseUrl} spellCheck={false} placeholder="https://sync.example.org/api" onChange={(e) => setBaseUrl(e.target.value)} />
      </label>
      <div className="field">
        <label htmlFor={`${id}-input`}>{t("sync.token")}</label>
        <input id={`${id}-input`} type="password" value={token} autoComplete="off" aria-describedby={`${id}-token`} onChange={(e) => setToken(e.target.value)} />
        <small id={`${id}-token`} className="muted">
          {onThisRun ? t("sync.tokenHeld") : t("sync.tokenHint")}
        </small>
      </div>
      <ErrorText error={error} />
      <div className="check">
        <button type="submit" className="primary" disabled={busy} aria-busy={busy}>
          {t("save")}
        </button>
        <button type="button" disabled={busy || !onThisRun} onClick={() => void run(() => conversationSyncWake(), () => notify("info", () => nowT(t)("sync.woken")))}>
          {t("sync.now")}
        </button>
      </div>
    </form>
  );
}
