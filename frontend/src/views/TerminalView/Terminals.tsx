// The terminal tabs of one place (the bottom panel or the "Terminal" tab):
// "New terminal", one tab per terminal, the screen of the active one.
import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { registerStrings } from "../../i18n";
import {
  activateTerminal,
  addTerminal,
  closeTerminal,
  startTerminal,
  terminalsAvailable,
  useTerminals,
  type TerminalEntry,
  type TerminalKind,
  type TerminalScope,
} from "../../stores/terminals";
import { attachScreen, disposeScreen, fitScreen, screenOf } from "./screens";
import { strings } from "./strings";
import "./terminal.css";

registerStrings("terminal", strings);

const RunConsole = lazy(() => import("../RuntimeConsole"));

export function TerminalArea({ workspaceId, scope }: { workspaceId: string; scope: TerminalScope }) {
  const { t } = useTranslation("terminal");
  const [view, setView] = useState<"terminals" | "run">("terminals");
  return (
    <div className="terminal-area">
      <div className="terminal-views" role="tablist" aria-label={t("views")}>
        <button type="button" role="tab" aria-selected={view === "terminals"} onClick={() => setView("terminals")}>
          {t("terminals")}
        </button>
        <button type="button" role="tab" aria-selected={view === "run"} onClick={() => setView("run")}>
          {t("runConsole")}
        </button>
      </div>
      <div className="terminal-area-body">
        {view === "terminals" ? (
          <Terminals workspaceId={workspaceId} scope={scope} />
        ) : (
          <Suspense fallback={<div className="loading" role="status" />}>
            <RunConsole workspaceId={workspaceId} />
          </Suspense>
        )}
      </div>
    </div>
  );
}

export function Terminals({ workspaceId, scope }: { workspaceId: string; scope: TerminalScope }) {
  const { t } = useTranslation("terminal");
  const all = useTerminals((s) => s.byWorkspace[workspaceId]);
  const activeId = useTerminals((s) => s.active[`${workspaceId}/${scope}`] ?? null);
  const list = (all ?? []).filter((e) => e.scope === scope);
  const active = list.find((e) => e.id === activeId) ?? list.at(-1) ?? null;
  const available = terminalsAvailable();

  const create = (kind: TerminalKind) => {
    const n = (all ?? []).filter((e) => e.kind === kind).length + 1;
    addTerminal(workspaceId, scope, kind, kind === "claude" ? t("claude", { n }) : t("shell", { n }));
  };
  const close = (entry: TerminalEntry) => {
    void closeTerminal(workspaceId, entry.id).then(() => disposeScreen(workspaceId, entry.id));
  };

  return (
    <div className="terminals">
      <div className="terminal-bar">
        <div className="terminal-tabs" role="tablist" aria-label={t("terminals")}>
          {list.map((entry) => (
            <span key={entry.id} className={`terminal-tab${entry.id === active?.id ? " selected" : ""}`}>
              <button type="button" role="tab" aria-selected={entry.id === active?.id} onClick={() => activateTerminal(workspaceId, scope, entry.id)}>
                {entry.title}
                {entry.state === "exited" && " ✓"}
              </button>
              <button type="button" className="icon-button" aria-label={t("close", { name: entry.title })} onClick={() => close(entry)}>
                ×
              </button>
            </span>
          ))}
        </div>
        <button type="button" disabled={!available} onClick={() => create("shell")}>
          {t("newTerminal")}
        </button>
        <button type="button" disabled={!available} onClick={() => create("claude")}>
          {t("newClaudeTerminal")}
        </button>
      </div>
      {!available && <p className="files-note muted">{t("notAvailable")}</p>}
      {available && !active && <p className="terminal-empty muted">{t("noTerminals")}</p>}
      {active && <TerminalScreen key={active.id} workspaceId={workspaceId} entry={active} />}
    </div>
  );
}

// How a remote Claude terminal ends without its process's exit code: the
// connection to the daemon was lost for good, moved elsewhere or turned off.
const REMOTE_EXITS: Record<string, "exitReconnectTimeout" | "exitEndpointChanged" | "exitLocalMode" | "exitDisconnected"> = {
  reconnect_timeout: "exitReconnectTimeout",
  endpoint_changed: "exitEndpointChanged",
  local_mode: "exitLocalMode",
  disconnected: "exitDisconnected",
};

function TerminalScreen({ workspaceId, entry }: { workspaceId: string; entry: TerminalEntry }) {
  const { t } = useTranslation("terminal");
  const host = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const node = host.current;
    if (!node) return;
    const screen = screenOf(workspaceId, entry.id);
    attachScreen(screen, node);
    if (entry.state === "starting") void startTerminal(workspaceId, entry.id, Math.max(2, screen.term.cols), Math.max(1, screen.term.rows));
    screen.term.focus();
    let frame = 0;
    const observer = new ResizeObserver(() => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => fitScreen(screen));
    });
    observer.observe(node);
    return () => {
      observer.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [workspaceId, entry.id]);

  return (
    <div className="terminal-body">
      <ErrorText error={entry.error} />
      {entry.exit && (
        <p className="terminal-exit" role="status">
          {entry.exit.code !== null ? t("exited", { code: entry.exit.code }) : REMOTE_EXITS[entry.exit.reason] ? t(REMOTE_EXITS[entry.exit.reason]!) : t("exitedNoCode", { reason: entry.exit.reason })}
        </p>
      )}
      <div ref={host} className="terminal-host" role="region" aria-label={entry.title} />
    </div>
  );
}
