// The Browser Dock: pages opened within the URL policy (a refused address
// says why), shown in a native webview laid over this panel, its sessions,
// the snapshot of what the page shows, its evidence and code candidates. The
// docked page is a separate webview without the page bridge.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { registerStrings } from "../../i18n";
import { hideBrowserAgentWebview, syncBrowserAgentWebviewBounds, syncBrowserAgentWebviewBoundsAvailable } from "../../stores/companion/browser";
import {
  browserDockAvailable,
  captureSnapshot,
  cleanEvidence,
  cleanSessions,
  EMPTY_DOCK,
  openAddress,
  openOwnWindow,
  runAction,
  showSession,
  startDock,
  useBrowserDocks,
} from "../../stores/companion/browserDock";
import { asObj, asStr, type Obj } from "../../stores/companion/read";
import type { TabViewProps } from "../../stores/ui";
import { EvidenceList, SnapshotView } from "./Snapshot";
import { SessionList } from "./SessionList";
import { strings } from "./strings";
import "./browser-dock.css";

registerStrings("browserDock", strings);

// The native webview follows the panel's place on screen and goes when the panel does.
function useDockedWebview(current: string | null, host: RefObject<HTMLDivElement | null>) {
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
}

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
  const host = useRef<HTMLDivElement>(null);

  useEffect(() => startDock(workspaceId), [workspaceId]);

  useDockedWebview(current, host);

  if (!browserDockAvailable()) return <p className="companion-unavailable">{t("notAvailable")}</p>;

  const show = (id: string) => showSession(workspaceId, id, boundsOf(host.current));
  const open = () => openAddress(workspaceId, address, () => boundsOf(host.current));
  const capture = () => captureSnapshot(workspaceId);
  const act = (action: "reload" | "scroll") => runAction(workspaceId, action);

  const cap = asObj(status?.platformCapability);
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
          <SessionList workspaceId={workspaceId} sessions={sessions} current={current} onShow={(id) => void show(id)} />
          {capturing && (
            <p role="status">
              <progress aria-label={t("capturing")} /> {t("capturing")}
            </p>
          )}
          {snapshot && <SnapshotView workspaceId={workspaceId} snapshot={snapshot} sources={sources} />}
          <EvidenceList evidence={evidence} />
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
