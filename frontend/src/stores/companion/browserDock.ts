// What one workspace's Browser Dock holds: its browser sessions, the one
// shown, the last snapshot and its likely sources, the evidence kept, and the
// last refusal or error. The dock's own webview follows the panel; the view
// hands the panel's bounds to the actions that place it.
import { create } from "zustand";
import type { BrowserContextSnapshot } from "../../native/commands.generated";
import { readBrowserSession } from "../../native/readers/BrowserSession.generated";
import { errorText } from "../errors";
import {
  captureBrowserAgentSnapshot,
  cleanupBrowserAgentEvidence,
  cleanupBrowserAgentSessions,
  closeBrowserAgentSession,
  createBrowserAgentSession,
  createBrowserAgentSessionAvailable,
  generateBrowserAgentCodeCandidates,
  getBrowserAgentStatus,
  getComputerUseBridgeStatus,
  getComputerUseBridgeStatusAvailable,
  listBrowserAgentEvidence,
  listBrowserAgentSessions,
  mountBrowserAgentWebview,
  onBrowserAgentWebviewEvent,
  openBrowserAgentWindow,
  runBrowserAgentAction,
  updateBrowserAgentSession,
  validateBrowserAgentUrl,
} from "./browser";
import { asArr, asObj, asStr, type Obj } from "./read";

export interface BrowserSession {
  id: string;
  label: string;
  url: string;
  title: string;
  status: string;
}

export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface BrowserDockState {
  sessions: BrowserSession[];
  current: string | null;
  // Why the address was refused, as the native side says it.
  refused: string | null;
  error: string | null;
  status: Obj | null;
  // The snapshot as the program answered it, handed back whole for its sources.
  captured: BrowserContextSnapshot | null;
  capturing: boolean;
  evidence: unknown[];
  computerUse: string | null;
  cleaned: { kind: "sessions" | "evidence"; count: number; kept: number } | null;
  sources: Obj[] | null;
}

export const EMPTY_DOCK: BrowserDockState = {
  sessions: [],
  current: null,
  refused: null,
  error: null,
  status: null,
  captured: null,
  capturing: false,
  evidence: [],
  computerUse: null,
  cleaned: null,
  sources: null,
};

export const useBrowserDocks = create<Record<string, BrowserDockState>>(() => ({}));

export function dockOf(workspaceId: string): BrowserDockState {
  return useBrowserDocks.getState()[workspaceId] ?? EMPTY_DOCK;
}

function change(workspaceId: string, part: Partial<BrowserDockState>): void {
  useBrowserDocks.setState((all) => ({ [workspaceId]: { ...(all[workspaceId] ?? EMPTY_DOCK), ...part } }));
}

const failed = (workspaceId: string) => (e: unknown) => change(workspaceId, { error: errorText(e) });

// A session without an id cannot be shown or driven; its address is the
// normalised one where there is one.
export function readSession(value: unknown): BrowserSession | null {
  const { browserSessionId: id, label, url, normalizedUrl, title, status } = readBrowserSession(value);
  if (!id) return null;
  return { id, label, url: normalizedUrl || url, title: title ?? "", status };
}

export const browserDockAvailable = createBrowserAgentSessionAvailable;

export async function loadDock(workspaceId: string): Promise<void> {
  try {
    const sessions = asArr(await listBrowserAgentSessions({ workspaceId })).map(readSession).filter((s): s is BrowserSession => !!s);
    change(workspaceId, { sessions });
    change(workspaceId, { evidence: asArr(await listBrowserAgentEvidence({ workspaceId })) });
  } catch (e) {
    failed(workspaceId)(e);
  }
}

// A dock opened afresh: its sessions, the agent's status, and the webview's
// events, until the returned stop.
export function startDock(workspaceId: string): () => void {
  useBrowserDocks.setState({ [workspaceId]: EMPTY_DOCK });
  if (!browserDockAvailable()) return () => {};
  void loadDock(workspaceId);
  getBrowserAgentStatus({})
    .then((s) => change(workspaceId, { status: asObj(s) }))
    .catch(() => change(workspaceId, { status: null }));
  if (getComputerUseBridgeStatusAvailable())
    getComputerUseBridgeStatus({})
      .then((c) => change(workspaceId, { computerUse: `${c.status} (${c.platform})` }))
      .catch(() => change(workspaceId, { computerUse: null }));
  return onBrowserAgentWebviewEvent(() => void loadDock(workspaceId));
}

export async function showSession(workspaceId: string, id: string, bounds: Bounds): Promise<void> {
  try {
    readSession(await mountBrowserAgentWebview({ request: { browserSessionId: id, bounds } }));
    change(workspaceId, { current: id, captured: null, error: null });
  } catch (e) {
    failed(workspaceId)(e);
  }
}

// The address is checked first; a refusal is shown as the native side gives it.
export async function openAddress(workspaceId: string, address: string, bounds: () => Bounds): Promise<void> {
  change(workspaceId, { refused: null, error: null });
  try {
    const check = asObj(await validateBrowserAgentUrl({ url: address.trim(), workspaceId }));
    if (check.allowed !== true) {
      change(workspaceId, { refused: asStr(asObj(check.diagnostic).message) || asStr(check.blockedReason) || address });
      return;
    }
    const made = readSession(
      await createBrowserAgentSession({ request: { workspaceId, url: asStr(check.normalizedUrl) || address.trim(), ownerSurface: "dock" } }),
    );
    await loadDock(workspaceId);
    if (made) await showSession(workspaceId, made.id, bounds());
  } catch (e) {
    failed(workspaceId)(e);
  }
}

export async function captureSnapshot(workspaceId: string): Promise<void> {
  const current = dockOf(workspaceId).current;
  if (!current) return;
  change(workspaceId, { capturing: true, error: null });
  try {
    change(workspaceId, { sources: null });
    change(workspaceId, { captured: await captureBrowserAgentSnapshot({ browserSessionId: current }) });
    change(workspaceId, { evidence: asArr(await listBrowserAgentEvidence({ workspaceId })) });
  } catch (e) {
    failed(workspaceId)(e);
  } finally {
    change(workspaceId, { capturing: false });
  }
}

// Gated by the agent's settings on the native side; a refusal says so.
export async function runAction(workspaceId: string, action: "reload" | "scroll"): Promise<void> {
  const current = dockOf(workspaceId).current;
  if (!current) return;
  try {
    await runBrowserAgentAction({ request: { browserSessionId: current, action, reason: "user", requestedBy: "user", confirmed: true } });
  } catch (e) {
    failed(workspaceId)(e);
  }
}

// A session's name is its title; the native side keeps the new one. True when it did.
export async function renameSession(workspaceId: string, id: string, title: string): Promise<boolean> {
  try {
    await updateBrowserAgentSession({ request: { browserSessionId: id, title } });
  } catch (e) {
    failed(workspaceId)(e);
    return false;
  }
  void loadDock(workspaceId);
  return true;
}

export async function closeSession(workspaceId: string, id: string): Promise<void> {
  try {
    await closeBrowserAgentSession({ browserSessionId: id });
    if (dockOf(workspaceId).current === id) change(workspaceId, { current: null });
    await loadDock(workspaceId);
  } catch (e) {
    failed(workspaceId)(e);
  }
}

export async function cleanSessions(workspaceId: string): Promise<void> {
  change(workspaceId, { error: null });
  try {
    const r = asObj(await cleanupBrowserAgentSessions({ maxClosedAgeMs: 0 }));
    change(workspaceId, { cleaned: { kind: "sessions", count: asArr(r.removedSessionIds).length, kept: Number(r.retainedSessionCount ?? 0) } });
    await loadDock(workspaceId);
  } catch (e) {
    failed(workspaceId)(e);
  }
}

export async function cleanEvidence(workspaceId: string): Promise<void> {
  change(workspaceId, { error: null });
  try {
    const r = asObj(await cleanupBrowserAgentEvidence({}));
    change(workspaceId, { cleaned: { kind: "evidence", count: asArr(r.removedEvidenceIds).length, kept: Number(r.retainedEvidenceCount ?? 0) } });
    await loadDock(workspaceId);
  } catch (e) {
    failed(workspaceId)(e);
  }
}

export async function findSources(workspaceId: string): Promise<void> {
  const captured = dockOf(workspaceId).captured;
  if (!captured) return;
  change(workspaceId, { error: null });
  try {
    change(workspaceId, { sources: asArr(await generateBrowserAgentCodeCandidates({ snapshot: captured })).map(asObj) });
  } catch (e) {
    failed(workspaceId)(e);
  }
}

export function openOwnWindow(workspaceId: string, locale: string | null): void {
  const current = dockOf(workspaceId).current;
  if (current) void openBrowserAgentWindow({ browserSessionId: current, locale }).catch(failed(workspaceId));
}
