// What the page reports about itself: a heartbeat every few seconds (the
// native watchdog calls a renderer stalled after 45 s without one) and every
// uncaught error, to the client error log.
import { invoke, isAvailable, windowLabel } from "../native";

const HEARTBEAT_MS = 10_000;
const APP_VERSION = "0.6.8";
// At most this many reports a minute, so an error in a render loop cannot
// flood the log.
const ERRORS_PER_MINUTE = 20;

interface MemoryInfo {
  usedJSHeapSize: number;
  totalJSHeapSize: number;
  jsHeapSizeLimit: number;
}

function memory(): MemoryInfo | null {
  const m = (performance as unknown as { memory?: MemoryInfo }).memory;
  return m && typeof m.usedJSHeapSize === "number" ? m : null;
}

function longTasksSupported(): boolean {
  return typeof PerformanceObserver !== "undefined" && (PerformanceObserver.supportedEntryTypes ?? []).includes("longtask");
}

let sequence = 0;
const rendererId = `${windowLabel()}-${Math.random().toString(36).slice(2, 10)}`;

export function heartbeatInput(): Record<string, unknown> {
  const mem = memory();
  const memoryState = mem ? "supported" : "unsupported";
  const longTaskState = longTasksSupported() ? "supported" : "unsupported";
  return {
    appScope: windowLabel(),
    rendererId,
    sequence: sequence++,
    sentAt: Date.now(),
    platform: "linux",
    appVersion: APP_VERSION,
    workspaceId: null,
    threadId: null,
    visibilityState: document.visibilityState,
    documentReadyState: document.readyState,
    support: { nativeProcessFailureHook: "unsupported", memory: memoryState, longTask: longTaskState, processCount: "unsupported" },
    pressure: {
      activeEngineCount: null,
      activeStreamingTurnCount: null,
      helperProcessCount: null,
      memorySupportState: memoryState,
      usedJsHeapSize: mem ? Math.round(mem.usedJSHeapSize) : null,
      totalJsHeapSize: mem ? Math.round(mem.totalJSHeapSize) : null,
      jsHeapSizeLimit: mem ? Math.round(mem.jsHeapSizeLimit) : null,
      longTaskSupportState: longTaskState,
      recoveryAttemptCount: 0,
    },
  };
}

let heartbeatTimer: ReturnType<typeof setInterval> | null = null;

export function startHeartbeat(): void {
  if (heartbeatTimer || !isAvailable("record_renderer_heartbeat")) return;
  const beat = () => void invoke("record_renderer_heartbeat", { input: heartbeatInput() }).catch(() => {});
  beat();
  heartbeatTimer = setInterval(beat, HEARTBEAT_MS);
}

let windowStart = 0;
let sentInWindow = 0;

export function reportClientError(label: string, payload: Record<string, unknown>): void {
  if (!isAvailable("append_client_error_log")) return;
  const now = Date.now();
  if (now - windowStart > 60_000) {
    windowStart = now;
    sentInWindow = 0;
  }
  if (sentInWindow >= ERRORS_PER_MINUTE) return;
  sentInWindow++;
  void invoke("append_client_error_log", {
    entry: { schemaVersion: 1, timestamp: new Date(now).toISOString(), source: `renderer:${windowLabel()}`, label, payload },
  }).catch(() => {});
}

function describe(reason: unknown): Record<string, unknown> {
  if (reason instanceof Error) return { message: reason.message, name: reason.name, stack: reason.stack ?? null };
  return { message: String(reason) };
}

export function captureUncaughtErrors(): void {
  window.addEventListener("error", (event) => {
    reportClientError("window.error", {
      ...describe(event.error ?? event.message),
      filename: event.filename || null,
      line: event.lineno || null,
      column: event.colno || null,
    });
  });
  window.addEventListener("unhandledrejection", (event) => reportClientError("unhandledrejection", describe(event.reason)));
}
