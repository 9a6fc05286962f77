// The Browser Dock: pages opened within the URL policy (a refused address
// says why), shown in a native webview laid over this panel, its sessions,
// the snapshot of what the page shows, its evidence and code candidates. The
// docked page is a separate webview without the page bridge.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { registerStrings } from "../../i18n";
import { hideBrowserAgentWebview, syncBrowserAgentWebviewBounds, syncBrowserAgentWebviewBoundsAvailable } from "../../stores/companion/browser";
import {
  browserDockAvailable,
  captureSnapshot,
  cleanEvidence,
  cleanSessions,
  closeSession,
  EMPTY_DOCK,
  findSources,
  openAddress,
  openOwnWindow,
  renameSession,
  runAction,
  showSession,
  startDock,
  useBrowserDocks,
} from "../../stores/companion/browserDock";
import { asArr, asObj, asStr, type Obj } from "../../stores/companion/read";
import type { TabViewProps } from "../../stores/ui";
import { strings } from "./strings";
import "./browser-dock.css";

registerStrings("browserDock", strings);

function boundsOf(node: HTMLElement | null) {
  const r = node?.getBoundingClientRect();
  return r ? { x: r.left, y: r.top, width: r.width, height: r.height } : { x: 0, y: 0, width: 0, height: 0 };
}

export default function BrowserDock({ workspaceId }: TabViewProps) {
  const { t } = useTranslation("browserDock");
  const dock = useBrowserDocks((all) => all[workspaceId] ?? EMPTY_DOCK);
  const { sessions, current, refused, error, status, captured, capturing, evidence, computerUse, sources } = dock;
  const snapshot: Obj | null = captured ? asObj(captured) : null;
  const cleaned = dock.cleaned
    ? t(dock.cleaned.kind === "sessions" ? "cleanedSessions" : "cleanedEvidence", { count: dock.cleaned.count, kept: dock.cleaned.kept })
    : null;
  const [address, setAddress] = useState("");
  const [renaming, setRenaming] = useState<string | null>(null);
  const [titleDraft, setTitleDraft] = useState("");
  const host = useRef<HTMLDivElement>(null);

  useEffect(() => startDock(workspaceId), [workspaceId]);

  // The native webview follows the panel's place on screen and goes when the panel does.
  useLayoutEffect(() => {
    if (!current || !syncBrowserAgentWebviewBoundsAvailable()) return;
    const node = host.current;
    const sync = () => void syncBrowserAgentWebviewBounds({ browserSessionId: current, bounds: boundsOf(node) }).catch(() => undefined);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(sync) : null;
    if (node) observer?.observe(node);
    window.addEventListener("resize", sync);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", sync);
      void hideBrowserAgentWebview({ browserSessionId: current }).catch(() => undefined);
    };
  }, [current]);

  if (!browserDockAvailable()) return <p className="companion-unavailable">{t("notAvailable")}</p>;

  const show = (id: string) => showSession(workspaceId, id, boundsOf(host.current));
  const open = () => openAddress(workspaceId, address, () => boundsOf(host.current));
  const capture = () => captureSnapshot(workspaceId);
  const act = (action: "reload" | "scroll") => runAction(workspaceId, action);
  const rename = async (id: string) => {
    const title = titleDraft.trim();
    if (!title) return;
    if (await renameSession(workspaceId, id, title)) setRenaming(null);
  };

  const cap = asObj(status?.platformCapability);
  const page = asObj(snapshot?.page);
  const source = asObj(snapshot?.source);
  const currentSession = sessions.find((s) => s.id === current);

  return (
    <div className="browser-dock">
      <form
        className="bd-bar"
        onSubmit={(e) => {
          e.preventDefault();
          void open();
        }}
      >
        <button type="button" className="icon-button" aria-label={t("scroll")} disabled={!current} onClick={() => void act("scroll")}>
          ↓
        </button>
        <button type="button" className="icon-button" aria-label={t("reload")} disabled={!current} onClick={() => void act("reload")}>
          ⟳
        </button>
        <input aria-label={t("address")} placeholder="http://127.0.0.1:5173" value={address} onChange={(e) => setAddress(e.target.value)} />
        <button type="submit" className="primary" disabled={!address.trim()}>
          {t("open")}
        </button>
        <button type="button" disabled={!current || capturing} onClick={() => void capture()}>
          {t("snapshot")}
        </button>
        <button
          type="button"
          disabled={!current}
          onClick={() => openOwnWindow(workspaceId, document.documentElement.lang || null)}
        >
          {t("ownWindow")}
        </button>
      </form>
      {refused && (
        <p className="error-text" role="alert">
          {t("refused", { reason: refused })}
        </p>
      )}
      <ErrorText error={error} />
      {status && (
        <p className="muted">
          {t("capability", { dock: asStr(cap.browserDock, "?"), snapshot: asStr(cap.snapshotCapture, "?"), actions: asStr(cap.navigationActions, "?") })}{" "}
          {t("actionsGated")}
          {computerUse && ` ${t("computerUse", { status: computerUse })}`}
        </p>
      )}
      <div className="bd-body">
        <aside className="bd-side">
          <section aria-label={t("sessions")}>
            <h3>{t("sessions")}</h3>
            {sessions.length === 0 ? (
              <p className="muted">{t("noSessions")}</p>
            ) : (
              <ul>
                {sessions.map((s) => {
                  const name = s.title || s.url;
                  if (renaming === s.id)
                    return (
                      <li key={s.id}>
                        <form
                          onSubmit={(e) => {
                            e.preventDefault();
                            void rename(s.id);
                          }}
                        >
                          <input aria-label={t("newTitle", { name })} value={titleDraft} onChange={(e) => setTitleDraft(e.target.value)} />
                          <button type="submit" className="small" disabled={!titleDraft.trim()}>
                            {t("saveTitle")}
                          </button>
                          <button type="button" className="small" onClick={() => setRenaming(null)}>
                            {t("cancel")}
                          </button>
                        </form>
                      </li>
                    );
                  return (
                    <li key={s.id} className={s.id === current ? "selected" : ""}>
                      <button type="button" className="link-button" aria-label={t("show", { name })} onClick={() => void show(s.id)}>
                        {name}
                      </button>
                      <span className="muted">{t(`status_${s.status}` as "status_ready", { defaultValue: s.status })}</span>
                      <button
                        type="button"
                        className="icon-button"
                        aria-label={t("rename", { name })}
                        onClick={() => {
                          setTitleDraft(name);
                          setRenaming(s.id);
                        }}
                      >
                        ✎
                      </button>
                      <button
                        type="button"
                        className="icon-button"
                        aria-label={t("close", { name })}
                        onClick={() => void closeSession(workspaceId, s.id)}
                      >
                        ×
                      </button>
                    </li>
                  );
                })}
              </ul>
            )}
          </section>
          {capturing && (
            <p role="status">
              <progress aria-label={t("capturing")} /> {t("capturing")}
            </p>
          )}
          {snapshot && (
            <section aria-label={t("snapshotOf", { title: asStr(source.title) || asStr(source.url) })}>
              <h3>{t("snapshotOf", { title: asStr(source.title) || asStr(source.url) })}</h3>
              <p className="bd-text">{asStr(page.visibleText).slice(0, 600)}</p>
              <SnapshotList label={t("headings")} items={asArr(page.headings).map((h) => asStr(asObj(h).text))} />
              <SnapshotList label={t("links")} items={asArr(page.links).map((l) => asStr(asObj(l).label) || asStr(asObj(l).href))} />
              <SnapshotList label={t("buttons")} items={asArr(page.buttons).map((b) => asStr(asObj(b).label))} />
              <button type="button" onClick={() => void findSources(workspaceId)}>
                {t("findSources")}
              </button>
              {sources && (
                <section aria-label={t("sources")}>
                  <h4>{t("sources")}</h4>
                  {sources.length === 0 ? (
                    <p className="muted">{t("noSources")}</p>
                  ) : (
                    <ul>
                      {sources.map((c) => (
                        <li key={asStr(c.candidateId) || asStr(c.filePath)}>{t("source", { file: asStr(c.filePath), matched: asStr(c.matchedText) || "/" })}</li>
                      ))}
                    </ul>
                  )}
                </section>
              )}
            </section>
          )}
          <section aria-label={t("evidence")}>
            <h3>{t("evidence")}</h3>
            {evidence.length === 0 ? (
              <p className="muted">{t("noEvidence")}</p>
            ) : (
              <ul>
                {evidence.slice(0, 50).map((e, i) => {
                  const o = asObj(e);
                  return <li key={asStr(o.evidenceId) || i}>{asStr(o.kind) || asStr(o.snapshotId) || asStr(o.evidenceId)}</li>;
                })}
              </ul>
            )}
          </section>
          <section aria-label={t("housekeeping")}>
            <h3>{t("housekeeping")}</h3>
            <button type="button" onClick={() => void cleanSessions(workspaceId)}>
              {t("cleanSessions")}
            </button>{" "}
            <button type="button" onClick={() => void cleanEvidence(workspaceId)}>
              {t("cleanEvidence")}
            </button>
            {cleaned && <p role="status">{cleaned}</p>}
          </section>
        </aside>
        <div className="bd-page" ref={host} role="region" aria-label={currentSession ? `${t("page")}: ${currentSession.title || currentSession.url}` : t("page")} />
      </div>
    </div>
  );
}

function SnapshotList({ label, items }: { label: string; items: string[] }) {
  const shown = items.filter(Boolean);
  if (shown.length === 0) return null;
  return (
    <div>
      <h4>{label}</h4>
      <ul aria-label={label}>
        {shown.slice(0, 20).map((x, i) => (
          <li key={i}>{x}</li>
        ))}
      </ul>
    </div>
  );
}
