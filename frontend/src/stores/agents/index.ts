// The agents' set-up as the settings show it: what was detected, what the
// doctors found, the installer's plan, run and progress, and the two
// services of remote mode (the local daemon and the web service).
import { create } from "zustand";
import { asRecord, asText } from "../answers";
import { errorText, invoke, isAvailable, subscribe, type CommandMap, type Params } from "../../native";
import { fieldsOf, readListOr, readStringOr } from "../../native/readers/fields.generated";
import { readCliInstallPlan } from "../../native/readers/CliInstallPlan.generated";
import { readCliInstallResult } from "../../native/readers/CliInstallResult.generated";
import { readDaemonControlStatus } from "../../native/readers/DaemonControlStatus.generated";
import { readEngineStatus } from "../../native/readers/EngineStatus.generated";
import { readRendererStabilitySnapshot } from "../../native/readers/RendererStabilitySnapshot.generated";
import type { RendererStabilitySnapshot } from "../../native/commands.generated";
import type { AppSettings } from "../../native/records";
import { readWebServerStatus } from "../../native/readers/WebServerStatus.generated";
import "../../i18n/storeFileErrors";
import { useSettings } from "../settings";

export interface EngineRow {
  engine: string;
  installed: boolean;
  version: string | null;
  binPath: string | null;
  homeDir: string | null;
  models: { id: string; displayName: string; isDefault: boolean }[];
  error: string | null;
}

// "engine" is the native "engineType", taken as given: an engine this page
// does not know (a newer daemon's) shows by its own name, not as another's.
export function readEngines(answer: unknown): EngineRow[] {
  return readListOr(answer, (item) => item, []).map((item) => {
    const { installed, version, binPath, homeDir, models, error } = readEngineStatus(item);
    return {
      engine: readStringOr(fieldsOf(item).engineType, "?"),
      installed,
      version,
      binPath,
      homeDir,
      models: models.map(({ id, displayName, isDefault }) => ({ id, displayName: displayName || id, isDefault })),
      error,
    };
  });
}

// A doctor's answer as lines a person reads: "key: value", nested objects
// indented, so every finding shows whatever shape the doctor gave it.
export function findingLines(value: unknown, indent = ""): string[] {
  if (value === null || value === undefined) return [];
  if (typeof value !== "object") return [`${indent}${String(value)}`];
  const lines: string[] = [];
  if (Array.isArray(value)) {
    for (const item of value) {
      if (item && typeof item === "object") lines.push(...findingLines(item, indent + "  "));
      else lines.push(`${indent}- ${String(item)}`);
    }
    return lines;
  }
  for (const [key, item] of Object.entries(value)) {
    if (item && typeof item === "object") {
      const inner = findingLines(item, indent + "  ");
      if (inner.length) lines.push(`${indent}${key}:`, ...inner);
    } else if (item !== null && item !== undefined) {
      lines.push(`${indent}${key}: ${String(item)}`);
    }
  }
  return lines;
}

// What a doctor found, as facts a sentence can say; the whole answer stays
// readable beside them as lines.
export interface DoctorFacts {
  ok: boolean;
  program: string | null;
  version: string | null;
  nodeOk: boolean;
  nodeVersion: string | null;
  // null: the doctor did not try (Claude has no app-server).
  appServerOk: boolean | null;
  details: string | null;
}

export function doctorFacts(answer: unknown): DoctorFacts {
  const r = asRecord(answer);
  return {
    ok: r.ok === true,
    program: asText(r.resolvedBinaryPath) || asText(r.codexBin) || asText(r.path),
    version: asText(r.version),
    nodeOk: r.nodeOk === true,
    nodeVersion: asText(r.nodeVersion),
    appServerOk: r.appServerProbeStatus === null || r.appServerProbeStatus === undefined ? (r.appServerOk === true ? true : null) : r.appServerOk === true,
    details: asText(r.details) || asText(r.nodeDetails),
  };
}

// The Codex account as a person reads it: who is signed in, on which plan,
// and whether a sign-in is asked for.
export interface AccountFacts {
  email: string | null;
  plan: string | null;
  kind: string | null;
  signInNeeded: boolean;
}

export function accountFacts(answer: unknown): AccountFacts {
  const r = asRecord(answer);
  const account = r.account && typeof r.account === "object" ? asRecord(r.account) : {};
  return {
    email: asText(account.email),
    plan: asText(account.planType),
    kind: asText(account.type),
    signInNeeded: r.requiresOpenaiAuth === true && !asText(account.email) && !asText(account.type),
  };
}

export type InstallChoice = Params<"cli_install_plan">;

export type InstallPlan = CommandMap["cli_install_plan"]["answer"];

export interface InstallProgress {
  phase: string;
  stream: string | null;
  message: string | null;
  exitCode: number | null;
}

export type InstallResult = CommandMap["cli_install_run"]["answer"];

interface AgentsState {
  engines: EngineRow[] | null;
  enginesError: string | null;
  detecting: boolean;
  doctors: Record<string, { running: boolean; lines: string[]; facts?: DoctorFacts; error: string | null }>;
  plan: InstallPlan | null;
  planError: string | null;
  runId: string | null;
  running: boolean;
  progress: InstallProgress[];
  result: InstallResult | null;
  runError: string | null;
}

export const useAgents = create<AgentsState>(() => ({
  engines: null,
  enginesError: null,
  detecting: false,
  doctors: {},
  plan: null,
  planError: null,
  runId: null,
  running: false,
  progress: [],
  result: null,
  runError: null,
}));

export const agentsAvailable = () => isAvailable("detect_engines");
export const installerAvailable = () => isAvailable("cli_install_plan");

// Set when an agent was turned on or off while a detection ran.
let detectAgain = false;

export async function detectEngines(): Promise<void> {
  detectAgain = false;
  useAgents.setState({ detecting: true, enginesError: null });
  try {
    useAgents.setState({ engines: readEngines(await invoke("detect_engines")) });
  } catch (e) {
    useAgents.setState({ enginesError: errorText(e) });
  } finally {
    useAgents.setState({ detecting: false });
  }
  if (detectAgain) await detectEngines();
}

export async function runDoctor(engine: "codex" | "claude", binPath: string | null): Promise<void> {
  const set = (v: { running: boolean; lines: string[]; facts?: DoctorFacts; error: string | null }) =>
    useAgents.setState((s) => ({ doctors: { ...s.doctors, [engine]: v } }));
  set({ running: true, lines: [], error: null });
  try {
    const answer =
      engine === "codex"
        ? await invoke("codex_doctor", { codexBin: binPath, codexArgs: null })
        : await invoke("claude_doctor", { claudeBin: binPath });
    set({ running: false, lines: findingLines(answer), facts: doctorFacts(answer), error: null });
  } catch (e) {
    set({ running: false, lines: [], error: errorText(e) });
  }
}

export async function planInstall(choice: InstallChoice): Promise<void> {
  useAgents.setState({ planError: null });
  try {
    useAgents.setState({ plan: readCliInstallPlan(await invoke("cli_install_plan", { ...choice })) });
  } catch (e) {
    useAgents.setState({ plan: null, planError: errorText(e) });
  }
}

let runSeq = 0;
let stopEvents: (() => void) | null = null;

function listenProgress(): void {
  if (stopEvents) return;
  stopEvents = subscribe("cli-installer-event", (payload) => {
    const p = asRecord(payload);
    if (asText(p.runId) !== useAgents.getState().runId) return;
    const entry: InstallProgress = {
      phase: asText(p.phase) ?? "",
      stream: asText(p.stream),
      message: asText(p.message),
      exitCode: typeof p.exitCode === "number" ? p.exitCode : null,
    };
    // The output of a long install is capped on screen; the result keeps the summary.
    useAgents.setState((s) => ({ progress: [...s.progress.slice(-199), entry] }));
  });
}

export async function runInstall(choice: InstallChoice): Promise<void> {
  listenProgress();
  const runId = `page-${choice.engine}-${Date.now().toString(36)}-${++runSeq}`;
  useAgents.setState({ runId, running: true, progress: [], result: null, runError: null });
  try {
    const result = readCliInstallResult(await invoke("cli_install_run", { ...choice, runId }));
    useAgents.setState({ result });
  } catch (e) {
    useAgents.setState({ runError: errorText(e) });
  } finally {
    useAgents.setState({ running: false });
  }
}

// ---- remote mode: the local daemon and the web service ----

export interface DaemonStatus {
  running: boolean;
  host: string;
  lastError: string | null;
}

export interface WebServiceStatus {
  running: boolean;
  rpcEndpoint: string | null;
  webPort: number | null;
  addresses: string[];
  webAccessToken: string | null;
  lastError: string | null;
}

// The native status leaves out what it does not have; the page shows a none.
export function readWebStatus(answer: unknown): WebServiceStatus {
  const s = readWebServerStatus(answer);
  return {
    running: s.running,
    rpcEndpoint: s.rpcEndpoint ?? null,
    webPort: s.webPort ?? null,
    addresses: s.addresses ?? [],
    webAccessToken: s.webAccessToken,
    lastError: s.lastError ?? null,
  };
}

function readDaemon(answer: unknown): DaemonStatus {
  const { running, host, lastError } = readDaemonControlStatus(answer);
  return { running, host, lastError: lastError ?? null };
}

// The endpoints the program can start and stop a daemon at (the native side's
// rule): a daemon elsewhere is only ever reachable or not.
export function isLoopbackHost(host: string): boolean {
  const h = host.trim().toLowerCase();
  return ["127.0.0.1:", "localhost:", "[::1]:"].some((p) => h.startsWith(p) && h.length > p.length);
}

export const daemonControlAvailable = () => isAvailable("get_daemon_status");
export const webServiceAvailable = () => isAvailable("get_web_server_status");

export async function daemonStatus(): Promise<DaemonStatus> {
  return readDaemon(await invoke("get_daemon_status"));
}
export async function startDaemon(): Promise<DaemonStatus> {
  return readDaemon(await invoke("start_daemon"));
}
export async function stopDaemon(): Promise<DaemonStatus> {
  return readDaemon(await invoke("stop_daemon"));
}
export async function webServiceStatus(): Promise<WebServiceStatus> {
  return readWebStatus(await invoke("get_web_server_status"));
}
export async function startWebService(port: number | null, token: string | null): Promise<WebServiceStatus> {
  return readWebStatus(await invoke("start_web_server", { port, token }));
}
export async function stopWebService(): Promise<WebServiceStatus> {
  return readWebStatus(await invoke("stop_web_server"));
}

// The service may be stopped or started from elsewhere (another window, a
// browser, the daemon's own restart): a shown status is read again now and
// then and whenever the page comes back into view.
export const WEB_STATUS_EVERY_MS = 4000;
export function followWebServiceStatus(read: () => void, everyMs = WEB_STATUS_EVERY_MS): () => void {
  const visible = () => typeof document === "undefined" || document.visibilityState === "visible";
  const timer = setInterval(() => visible() && read(), everyMs);
  const onShown = () => visible() && read();
  if (typeof window !== "undefined") window.addEventListener("focus", onShown);
  if (typeof document !== "undefined") document.addEventListener("visibilitychange", onShown);
  return () => {
    clearInterval(timer);
    if (typeof window !== "undefined") window.removeEventListener("focus", onShown);
    if (typeof document !== "undefined") document.removeEventListener("visibilitychange", onShown);
  };
}

// ---- diagnostics ----

export const diagnosticsExportAvailable = () => isAvailable("export_diagnostics_bundle");
export const rendererHealthAvailable = () => isAvailable("get_renderer_stability_snapshot");

export async function exportDiagnostics(): Promise<{ filePath: string; generatedAt: string }> {
  const r = asRecord(await invoke("export_diagnostics_bundle"));
  return { filePath: asText(r.filePath) ?? "", generatedAt: asText(r.generatedAt) ?? "" };
}

export async function rendererHealth(): Promise<RendererStabilitySnapshot> {
  return readRendererStabilitySnapshot(await invoke("get_renderer_stability_snapshot"));
}

// ---- Codex account of a workspace ----

export const codexAccountAvailable = () => isAvailable("account_read");

// `unreadable` is the reason the answer gives when no Codex session of the
// workspace could be asked (it answers {degraded: true, reason} then).
export async function readCodexAccount(workspaceId: string): Promise<{ account: string[]; limits: string[]; facts: AccountFacts | null; unreadable: string | null }> {
  const [account, limits] = await Promise.all([
    invoke("account_read", { workspaceId }),
    invoke("account_rate_limits", { workspaceId }).catch(() => null),
  ]);
  const answer = asRecord(account);
  const limitsAnswer = asRecord(limits);
  const unreadable = answer.degraded === true ? answer : limitsAnswer.degraded === true ? limitsAnswer : null;
  return {
    account: answer.degraded === true ? [] : findingLines(account),
    facts: answer.degraded === true ? null : accountFacts(account),
    limits: limitsAnswer.degraded === true ? [] : findingLines(limits),
    unreadable: unreadable ? (asText(unreadable.reason) ?? "") : null,
  };
}

// The sign-in answers when it ends (or is cancelled); its lines say how.
export async function codexLogin(workspaceId: string): Promise<string[]> {
  return findingLines(await invoke("codex_login", { workspaceId }));
}

export async function cancelCodexLogin(workspaceId: string): Promise<void> {
  await invoke("codex_login_cancel", { workspaceId });
}

// An agent turned on or off in the settings changes what detection says of
// it (a turned-off one is said to be so): the agents are detected again
// then, so a sentence of the old state never stays until "Detect again".
// The switches are read as they stand when this store loads (the settings
// were read long before), and a detection already on its way when they
// change answers for the old ones: another follows it.
const switchesOf = (settings: AppSettings | null): string | null => (settings ? `${settings.geminiEnabled}\n${settings.opencodeEnabled}` : null);
let lastSwitches = switchesOf(useSettings.getState().settings);
useSettings.subscribe((s) => {
  const now = switchesOf(s.settings);
  if (now === null) return;
  const changed = lastSwitches !== null && now !== lastSwitches;
  lastSwitches = now;
  if (!changed || !isAvailable("detect_engines")) return;
  const { engines, detecting } = useAgents.getState();
  if (detecting) detectAgain = true;
  else if (engines) void detectEngines();
});
