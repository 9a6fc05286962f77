// The workspace's recent sessions of all four agents, read again when a
// conversation here got its session or ended a turn; each opens its session.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { engineName } from "../../i18n";
import { ErrorText } from "../../components/Dialog";
import type { WorkspaceInfo } from "../../native/records";
import { errorText } from "../../stores/errors";
// The catalog's list and recent parts only: its index brings the conversations' code.
import { useTitledSessions, type SessionEntry } from "../../stores/sessionCatalog/list";
import { openSession, readRecentSessionsSettled, useSessionsChange } from "../../stores/sessionCatalog/recent";
import { openTab } from "../../stores/ui";
import { listWorkspaceSessionsAvailable } from "../../stores/workspaces/home";
import { Title, titleText } from "../../components/Name";

function when(ms: number, language: string): string {
  if (!Number.isFinite(ms) || ms <= 0) return "";
  const date = new Date(ms < 1e12 ? ms * 1000 : ms);
  return date.toLocaleString(language === "zh" ? "zh-CN" : "en", { dateStyle: "medium", timeStyle: "short" });
}

const NO_SESSIONS: SessionEntry[] = [];

export function RecentSessions({ ws }: { ws: WorkspaceInfo }) {
  const { t, i18n } = useTranslation("home");
  const workspaceId = ws.id;
  const [sessions, setSessions] = useState<SessionEntry[] | null>(null);
  const [sessionsError, setSessionsError] = useState<string | null>(null);
  const titledSessions = useTitledSessions(workspaceId, sessions ?? NO_SESSIONS);
  const sessionsChange = useSessionsChange(workspaceId);

  const load = useCallback(async () => {
    if (listWorkspaceSessionsAvailable()) {
      readRecentSessionsSettled(workspaceId, 20, () => true)
        .then(({ entries }) => {
          setSessions(entries);
          setSessionsError(null);
        })
        .catch((e) => {
          setSessions([]);
          setSessionsError(errorText(e));
        });
    }
  }, [workspaceId]);

  useEffect(() => {
    void load();
  }, [load, ws.path, sessionsChange]);

  return (
    <section className="home-card" aria-label={t("recentSessions")}>
      <div className="card-title-row">
        <h3>{t("recentSessions")}</h3>
        <button type="button" className="link-button" onClick={() => void load()}>
          {t("refresh")}
        </button>
        <button type="button" className="link-button" onClick={() => openTab(ws.id, { id: "sessions", kind: "sessions", title: t("allSessions") })}>
          {t("allSessions")}
        </button>
      </div>
      <ErrorText error={sessionsError} />
      {sessions === null ? (
        <p className="muted" role="status">
          {t("loadingSessions")}
        </p>
      ) : sessions.length === 0 ? (
        !sessionsError && <p className="muted">{t("noSessions")}</p>
      ) : (
        <ul className="session-list">
          {titledSessions.map((s) => {
            const title = s.title?.trim() || t("untitled");
            return (
              <li key={`${s.engine}:${s.sessionId}`}>
                <button type="button" className="session-button" title={titleText(title)} onClick={() => openSession(ws.id, { ...s, title })}>
                  <Title className="session-title" text={title} />
                  <span className={`engine-badge engine-${s.engine}`}>{engineName(s.engine)}</span>
                  <span className="muted">{t("updated", { when: when(s.updatedAt, i18n.language) })}</span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
