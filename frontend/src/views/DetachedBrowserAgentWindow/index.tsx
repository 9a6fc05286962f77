// The dock window's own page. The native side loads the docked page into
// this window itself (with its toolbar), so this page shows only when the
// window has no session to show: it lists the open sessions and hands the
// chosen one to the window, which then shows that page instead.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import { listBrowserAgentSessions, openBrowserAgentWindow, openBrowserAgentWindowAvailable } from "../../stores/companion/browser";
import { asArr, asObj, asStr } from "../../stores/companion/read";
import { strings } from "./strings";
import "./browser-agent-window.css";

registerStrings("browserWindow", strings);

interface Session {
  id: string;
  name: string;
  status: string;
}

export default function DetachedBrowserAgentWindow(_props: { workspaceId?: string | null; tab?: unknown }) {
  const { t } = useTranslation("browserWindow");
  const [sessions, setSessions] = useState<Session[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const available = openBrowserAgentWindowAvailable();

  useEffect(() => {
    if (!available) return;
    listBrowserAgentSessions({})
      .then((list) =>
        setSessions(
          asArr(list)
            .map((v) => asObj(v))
            .filter((o) => asStr(o.browserSessionId) && asStr(o.status) !== "closed")
            .map((o) => ({ id: asStr(o.browserSessionId), name: asStr(o.title) || asStr(o.normalizedUrl) || asStr(o.url), status: asStr(o.status) })),
        ),
      )
      .catch((e) => setError(errorText(e)));
  }, [available]);

  if (!available) return <p className="companion-unavailable">{t("notAvailable")}</p>;
  return (
    <main className="companion-window" aria-label={t("title")}>
      <h1>{t("title")}</h1>
      <p>{t("intro")}</p>
      <ErrorText error={error} />
      {sessions && sessions.length === 0 && <p className="muted">{t("none")}</p>}
      {sessions && sessions.length > 0 && (
        <ul aria-label={t("sessions")}>
          {sessions.map((s) => (
            <li key={s.id}>
              <button
                type="button"
                className="link-button"
                onClick={() =>
                  void openBrowserAgentWindow({ browserSessionId: s.id, locale: document.documentElement.lang || null }).catch((e) => setError(errorText(e)))
                }
              >
                {t("show", { name: s.name })}
              </button>{" "}
              <span className="muted">{s.status}</span>
            </li>
          ))}
        </ul>
      )}
    </main>
  );
}
