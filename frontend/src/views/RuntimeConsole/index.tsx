// The run console: the workspace's detected run profiles or a typed command,
// "Run" and "Stop", the run's status and its output as it streams.
import { FitAddon } from "@xterm/addon-fit";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { showInTerminal } from "../../components/bidi";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import { call, canCall, listen, type RuntimeProfile, type RuntimeSession } from "../../stores/files/commands";
import { askToOpenLink } from "../../stores/terminals";
import { ExitMarkReader } from "./exitMark";
import { strings } from "./strings";
import "./runtime-console.css";

registerStrings("runtime", strings);

const CUSTOM = "";

// One output screen per workspace, kept while the page lives so a run's
// output survives switching views.
const outputs = new Map<string, { term: Terminal; fit: FitAddon; element: HTMLDivElement }>();
const sessions = new Map<string, RuntimeSession>();
let listening = false;
const watchers = new Set<(session: RuntimeSession) => void>();

function outputOf(workspaceId: string) {
  let out = outputs.get(workspaceId);
  if (!out) {
    const css = (name: string, fallback: string) => getComputedStyle(document.documentElement).getPropertyValue(name).trim() || fallback;
    const term = new Terminal({
      scrollback: 20000,
      disableStdin: true,
      fontSize: parseFloat(css("--code-size", "12px")) || 12,
      fontFamily: css("--mono", "monospace"),
      theme: { background: css("--surface", "#ffffff"), foreground: css("--fg", "#1d2330"), cursor: css("--surface", "#ffffff") },
      linkHandler: { activate: (_event, uri) => askToOpenLink(uri) },
    });
    const fit = new FitAddon();
    term.loadAddon(fit);
    const element = document.createElement("div");
    element.className = "run-output-screen";
    term.open(element);
    out = { term, fit, element };
    outputs.set(workspaceId, out);
  }
  return out;
}

// A run that ends by itself: its script's last line is the exit marker, read
// from the output (which may split it between chunks) and reported, so the
// record says "stopped" or "failed" with the code. The run's start time goes
// along, so a late mark never ends a newer run.
const exitMarks = new ExitMarkReader();

function markExit(workspaceId: string, exitCode: number): void {
  const startedAtMs = sessions.get(workspaceId)?.startedAtMs ?? null;
  call("runtime_log_mark_exit", { workspaceId, exitCode, startedAtMs }).then(
    (session) => {
      if (!session?.workspaceId) return;
      sessions.set(session.workspaceId, session);
      watchers.forEach((w) => w(session));
    },
    () => undefined,
  );
}

function startListening(): void {
  if (listening) return;
  listening = true;
  listen("runtime-log:line-appended", (e) => {
    if (!e.workspaceId || typeof e.data !== "string") return;
    outputOf(e.workspaceId).term.write(showInTerminal(e.data));
    const code = exitMarks.feed(e.workspaceId, e.data);
    if (code !== null) markExit(e.workspaceId, code);
  });
  const onSession = (session: RuntimeSession) => {
    if (!session?.workspaceId) return;
    sessions.set(session.workspaceId, session);
    watchers.forEach((w) => w(session));
  };
  listen("runtime-log:status-changed", onSession);
  listen("runtime-log:session-exited", onSession);
}

const STATUS_KEYS = { idle: "statusIdle", starting: "statusStarting", running: "statusRunning", stopping: "statusStopping", stopped: "statusStopped", failed: "statusFailed" } as const;

export default function RuntimeConsole({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation("runtime");
  const [profiles, setProfiles] = useState<RuntimeProfile[] | null>(null);
  const [profileId, setProfileId] = useState<string>(CUSTOM);
  const [command, setCommand] = useState("");
  const [session, setSession] = useState<RuntimeSession | null>(sessions.get(workspaceId) ?? null);
  const { busy, error, run: start, setError } = useAction();
  const host = useRef<HTMLDivElement>(null);
  const available = canCall("runtime_log_start");

  const detect = () => {
    setError(null);
    call("runtime_log_detect_profiles", { workspaceId }).then(
      (found) => {
        setProfiles(found);
        setProfileId((current) => (current === CUSTOM && found[0] ? found[0].id : current));
      },
      (e) => {
        setProfiles([]);
        setError(errorText(e));
      },
    );
  };

  useEffect(() => {
    if (!available) return;
    startListening();
    const watch = (s: RuntimeSession) => s.workspaceId === workspaceId && setSession(s);
    watchers.add(watch);
    detect();
    call("runtime_log_get_session", { workspaceId }).then(
      (s) => s && watch(s),
      () => undefined,
    );
    return () => {
      watchers.delete(watch);
    };
  }, [workspaceId]);

  useEffect(() => {
    if (!available || !host.current) return;
    const out = outputOf(workspaceId);
    host.current.appendChild(out.element);
    const fit = () => {
      try {
        if (out.element.clientWidth > 0) out.fit.fit();
      } catch {
        // Not laid out yet.
      }
    };
    fit();
    const observer = new ResizeObserver(() => requestAnimationFrame(fit));
    observer.observe(host.current);
    return () => observer.disconnect();
  }, [workspaceId]);

  if (!available) return <p className="files-note muted">{t("notAvailable")}</p>;

  const running = session?.status === "running" || session?.status === "starting" || session?.status === "stopping";
  const act = (work: () => Promise<RuntimeSession>) =>
    start(async () => {
      const record = await work();
      sessions.set(workspaceId, record);
      setSession(record);
    });
  const run = () =>
    void act(() => {
      // A new run's output starts on a clean screen.
      outputOf(workspaceId).term.reset();
      return call("runtime_log_start", profileId === CUSTOM ? { workspaceId, profileId: null, commandOverride: command } : { workspaceId, profileId, commandOverride: command.trim() ? command : null });
    });
  const profile = profiles?.find((p) => p.id === profileId);

  return (
    <section className="run-console" aria-label={t("runConsole")}>
      <form
        className="run-controls"
        onSubmit={(e) => {
          e.preventDefault();
          run();
        }}
      >
        <label className="field-inline">
          <span>{t("profile")}</span>
          <select value={profileId} onChange={(e) => setProfileId(e.target.value)}>
            {(profiles ?? []).map((p) => (
              <option key={p.id} value={p.id}>
                {p.id}
                {p.detectedStack ? ` (${p.detectedStack})` : ""}
              </option>
            ))}
            <option value={CUSTOM}>{t("custom")}</option>
          </select>
        </label>
        <label className="field-inline run-command">
          <span>{t("command")}</span>
          <input value={command} placeholder={typeof profile?.defaultCommand === "string" ? profile.defaultCommand : ""} onChange={(e) => setCommand(e.target.value)} />
        </label>
        <button type="submit" className="primary" disabled={busy || running || (profileId === CUSTOM && !command.trim())}>
          {t("run")}
        </button>
        <button type="button" disabled={busy || !running} onClick={() => void act(() => call("runtime_log_stop", { workspaceId }))}>
          {t("stop")}
        </button>
        <button type="button" onClick={detect}>
          {t("refresh")}
        </button>
      </form>
      {profiles?.length === 0 && <p className="files-note muted">{t("noProfiles")}</p>}
      <ErrorText error={error ?? session?.error ?? null} />
      {session && (
        <p className="run-status" role="status">
          {t("status", { status: t(STATUS_KEYS[session.status as keyof typeof STATUS_KEYS] ?? "statusIdle") })}
          {typeof session.exitCode === "number" ? ` · ${t("exitCode", { code: session.exitCode })}` : ""}
        </p>
      )}
      {session?.commandPreview && (
        <details className="run-script">
          <summary>{t("script")}</summary>
          <pre>{session.commandPreview}</pre>
        </details>
      )}
      <div ref={host} className="run-output" role="log" aria-label={t("output")} />
    </section>
  );
}
