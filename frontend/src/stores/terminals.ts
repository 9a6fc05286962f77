// The terminals of each workspace: their tabs (shell or Claude) in the
// bottom panel and in the "Terminal" tab, which is active, and how each
// ended. The terminal's screen lives with the view; this is what it shows.
import { create } from "zustand";
import { errorText, invokePlugin, subscribe } from "../native";
import { call, canCall } from "./files/commands";

export type TerminalScope = "panel" | "tab";
export type TerminalKind = "shell" | "claude";

export interface TerminalEntry {
  id: string; // unique within the workspace
  scope: TerminalScope;
  kind: TerminalKind;
  title: string;
  state: "starting" | "running" | "exited" | "failed";
  exit: { code: number | null; reason: string } | null;
  error: string | null;
}

interface TerminalsState {
  byWorkspace: Record<string, TerminalEntry[]>;
  active: Record<string, string | null>; // `${workspaceId}/${scope}` → terminal id
}

export const useTerminals = create<TerminalsState>(() => ({ byWorkspace: {}, active: {} }));

const activeKey = (workspaceId: string, scope: TerminalScope) => `${workspaceId}/${scope}`;

export function terminalsOf(workspaceId: string, scope?: TerminalScope): TerminalEntry[] {
  const all = useTerminals.getState().byWorkspace[workspaceId] ?? [];
  return scope ? all.filter((t) => t.scope === scope) : all;
}

export function activeTerminal(workspaceId: string, scope: TerminalScope): string | null {
  return useTerminals.getState().active[activeKey(workspaceId, scope)] ?? null;
}

export const terminalsAvailable = () => canCall("terminal_open");

function update(workspaceId: string, id: string, change: Partial<TerminalEntry>): void {
  useTerminals.setState((s) => ({
    byWorkspace: { ...s.byWorkspace, [workspaceId]: (s.byWorkspace[workspaceId] ?? []).map((t) => (t.id === id ? { ...t, ...change } : t)) },
  }));
}

let counter = 0;

// A new terminal tab; the view starts its process once it knows its size.
export function addTerminal(workspaceId: string, scope: TerminalScope, kind: TerminalKind, title: string): TerminalEntry {
  counter += 1;
  const entry: TerminalEntry = { id: `${scope}-${kind}-${Date.now().toString(36)}-${counter}`, scope, kind, title, state: "starting", exit: null, error: null };
  useTerminals.setState((s) => ({
    byWorkspace: { ...s.byWorkspace, [workspaceId]: [...(s.byWorkspace[workspaceId] ?? []), entry] },
    active: { ...s.active, [activeKey(workspaceId, scope)]: entry.id },
  }));
  return entry;
}

export function activateTerminal(workspaceId: string, scope: TerminalScope, id: string): void {
  useTerminals.setState((s) => ({ active: { ...s.active, [activeKey(workspaceId, scope)]: id } }));
}

export async function startTerminal(workspaceId: string, id: string, cols: number, rows: number): Promise<void> {
  const entry = terminalsOf(workspaceId).find((t) => t.id === id);
  if (!entry) return;
  try {
    await call("terminal_open", { workspaceId, terminalId: id, cols, rows, kind: entry.kind });
    update(workspaceId, id, { state: "running", error: null });
  } catch (error) {
    update(workspaceId, id, { state: "failed", error: errorText(error) });
  }
}

export function writeTerminal(workspaceId: string, id: string, data: string): void {
  void call("terminal_write", { workspaceId, terminalId: id, data }).catch(() => undefined);
}

export function resizeTerminal(workspaceId: string, id: string, cols: number, rows: number): void {
  if (cols < 1 || rows < 1) return;
  void call("terminal_resize", { workspaceId, terminalId: id, cols, rows }).catch(() => undefined);
}

// Closes the tab; a terminal still running is ended first.
export async function closeTerminal(workspaceId: string, id: string): Promise<void> {
  const entry = terminalsOf(workspaceId).find((t) => t.id === id);
  if (entry?.state === "running") await call("terminal_close", { workspaceId, terminalId: id }).catch(() => undefined);
  useTerminals.setState((s) => {
    const list = (s.byWorkspace[workspaceId] ?? []).filter((t) => t.id !== id);
    const active = { ...s.active };
    if (entry && active[activeKey(workspaceId, entry.scope)] === id) active[activeKey(workspaceId, entry.scope)] = list.filter((t) => t.scope === entry.scope).at(-1)?.id ?? null;
    return { byWorkspace: { ...s.byWorkspace, [workspaceId]: list }, active };
  });
}

export function markExited(workspaceId: string, id: string, code: number | null, reason: string): void {
  update(workspaceId, id, { state: "exited", exit: { code, reason } });
}

// Output of every terminal (the run console's too), handed to whoever shows it.
type OutputSink = (workspaceId: string, terminalId: string, data: string) => void;
const sinks = new Set<OutputSink>();
let attached = false;

export function onTerminalOutput(handler: OutputSink): () => void {
  sinks.add(handler);
  if (!attached) {
    attached = true;
    subscribe("terminal-output", (e) => sinks.forEach((deliver) => deliver(e.workspaceId, e.terminalId, e.data)));
    subscribe("terminal-exit", (e) => markExited(e.workspaceId, e.terminalId, typeof e.exitCode === "number" ? e.exitCode : null, e.reason));
  }
  return () => sinks.delete(handler);
}

// A link a program wrote behind other text (OSC 8) names its target only
// when asked: the page asks, in its own words, before the opener takes it.
export const useTerminalLink = create<{ asked: string | null }>(() => ({ asked: null }));

export function askToOpenLink(url: string): void {
  useTerminalLink.setState({ asked: url });
}

export function dismissLink(): void {
  useTerminalLink.setState({ asked: null });
}

export async function openAskedLink(): Promise<void> {
  const url = useTerminalLink.getState().asked;
  if (!url) return;
  await invokePlugin("plugin:opener|open_url", { url });
  dismissLink();
}
