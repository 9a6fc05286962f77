// A workspace's latest conversations under its row in the sidebar: as many as
// its settings ask (visibleThreadRootCount), none while it is collapsed
// there (sidebarCollapsed), which the toggle beside them changes.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { listWorkspaceSessionsAvailable } from "../../stores/workspaces/home";
import type { WorkspaceInfo } from "../../native/records";
// The catalog's list and recent parts only: its index brings the tabs' part,
// and with it the conversations' code, into the workbench's first paint.
import {
  ambiguousTitles,
  noteSidebarTitles,
  shownTitle,
  titleKey,
  useSessions,
  useSidebarTitles,
  useTitledSessions,
  type SessionEntry,
} from "../../stores/sessionCatalog/list";
import { openSession, readRecentSessionsSettled, useSessionsChange } from "../../stores/sessionCatalog/recent";
import { openTab, selectWorkspace } from "../../stores/ui";
import { updateWorkspaceSettings } from "../../stores/workspaces";
import { displayName } from "../../stores/workspaces/tree";
import { Name, nameText, Title, titleText } from "../../components/Name";

export const DEFAULT_VISIBLE_THREADS = 5;

export function visibleThreads(ws: WorkspaceInfo): number {
  const n = ws.settings?.visibleThreadRootCount;
  return typeof n === "number" && n >= 1 ? Math.min(200, Math.floor(n)) : DEFAULT_VISIBLE_THREADS;
}

export function WorkspaceThreads({ workspace, onNavigate }: { workspace: WorkspaceInfo; onNavigate?: () => void }) {
  const { t } = useTranslation();
  const collapsed = workspace.settings?.sidebarCollapsed === true;
  const count = visibleThreads(workspace);
  // Read again when the workspace's session list changes elsewhere.
  const listed = useSessions((s) => `${s.byWorkspace[workspace.id]?.entries.length ?? 0}/${s.byWorkspace[workspace.id]?.revision ?? 0}`);
  const changed = useSessionsChange(workspace.id);
  const [read, setThreads] = useState<SessionEntry[]>([]);
  const [more, setMore] = useState(false);
  const threads = useTitledSessions(workspace.id, read);
  useEffect(() => {
    if (collapsed || !workspace.connected || !listWorkspaceSessionsAvailable()) return;
    let live = true;
    readRecentSessionsSettled(workspace.id, count, () => live)
      .then((page) => {
        if (!live) return;
        setThreads(page.entries);
        setMore(page.more);
      })
      .catch(() => live && setThreads([]));
    return () => {
      live = false;
    };
  }, [workspace.id, workspace.connected, collapsed, count, listed, changed]);
  const name = nameText(displayName(workspace));
  // A title another workspace's rows show too names this workspace beside it.
  const shown = useMemo(() => (collapsed ? [] : threads.map((e) => shownTitle(e.engine, e.title))), [threads, collapsed]);
  useEffect(() => {
    noteSidebarTitles(workspace.id, shown);
    return () => noteSidebarTitles(workspace.id, []);
  }, [workspace.id, shown]);
  const byWorkspace = useSidebarTitles((s) => s.byWorkspace);
  const ambiguous = useMemo(
    () => ambiguousTitles(Object.entries(byWorkspace).flatMap(([workspaceId, titles]) => titles.map((title) => ({ title, workspaceId })))),
    [byWorkspace],
  );
  const toggle = () => void updateWorkspaceSettings(workspace.id, { sidebarCollapsed: !collapsed }).catch(() => undefined);
  // Nothing to fold away: no toggle either.
  if (!collapsed && threads.length === 0) return null;
  return (
    <div className="workspace-threads">
      <button type="button" className="link-button workspace-threads-toggle" aria-expanded={!collapsed} onClick={toggle}>
        {collapsed ? t("app.showThreads", { name }) : t("app.hideThreads", { name })}
      </button>
      {!collapsed && threads.length > 0 && (
        <ul className="workspace-thread-list" aria-label={t("app.threadsOf", { name })}>
          {threads.map((entry) => (
            <li key={`${entry.engine}:${entry.sessionId}`}>
              <button
                type="button"
                className="workspace-thread"
                title={titleText(shownTitle(entry.engine, entry.title))}
                onClick={() => {
                  selectWorkspace(workspace.id);
                  openSession(workspace.id, entry);
                  onNavigate?.();
                }}
              >
                {shownTitle(entry.engine, entry.title) ? <Title text={shownTitle(entry.engine, entry.title)} /> : t("app.untitledThread")}
                {ambiguous.has(titleKey(shownTitle(entry.engine, entry.title))) && (
                  <span className="workspace-thread-place muted">
                    {" · "}
                    <Name text={displayName(workspace)} />
                  </span>
                )}
              </button>
            </li>
          ))}
        </ul>
      )}
      {!collapsed && more && (
        <button
          type="button"
          className="link-button workspace-threads-more"
          onClick={() => {
            selectWorkspace(workspace.id);
            openTab(workspace.id, { id: "sessions", kind: "sessions", title: t("app.allSessions") });
            onNavigate?.();
          }}
        >
          {t("app.allSessionsOf", { name })}
        </button>
      )}
    </div>
  );
}
