// Token and cost statistics read from the agents' own logs. The scan runs on
// the native side; the page keeps only the summary rows it shows (per day,
// per model, per engine), never the per-session list, so a large log tree
// costs the page little once the answer is in.
import { create } from "zustand";
import { asArray, asNumber, asRecord, asText } from "./answers";
import { errorText, invoke, isAvailable } from "../native";
import { readLocalUsageSnapshot } from "../native/readers/LocalUsageSnapshot.generated";

export type UsageRange = "7d" | "30d" | "all";
export type UsageProvider = "all" | "claude" | "codex" | "gemini";

export interface UsageQuery {
  workspacePath: string | null; // null: all workspaces
  provider: UsageProvider;
  range: UsageRange;
}

export interface UsageTokens {
  input: number;
  output: number;
  cacheWrite: number;
  cacheRead: number;
  total: number;
}

export interface UsageDayRow extends UsageTokens {
  date: string;
  sessions: number;
  cost: number;
  models: string[];
}

export interface UsageModelRow extends UsageTokens {
  model: string;
  cost: number;
  sessions: number;
}

export interface UsageSummary {
  projectName: string;
  totalSessions: number;
  totals: UsageTokens;
  cost: number;
  days: UsageDayRow[]; // oldest first
  models: UsageModelRow[]; // most tokens first
  engines: { engine: string; count: number }[];
  updatedAt: number;
}

function tokens(value: unknown): UsageTokens {
  const r = asRecord(value);
  return {
    input: asNumber(r.inputTokens),
    output: asNumber(r.outputTokens),
    cacheWrite: asNumber(r.cacheWriteTokens),
    cacheRead: asNumber(r.cacheReadTokens),
    total: asNumber(r.totalTokens),
  };
}

export function summarizeUsage(answer: unknown): UsageSummary {
  const r = asRecord(answer);
  const days = asArray(r.dailyUsage)
    .map((d): UsageDayRow => {
      const dr = asRecord(d);
      return {
        date: asText(dr.date) ?? "",
        sessions: asNumber(dr.sessions),
        cost: asNumber(dr.cost),
        models: asArray(dr.modelsUsed).filter((m): m is string => typeof m === "string"),
        ...tokens(dr.usage),
      };
    })
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  const models = asArray(r.byModel)
    .map((m): UsageModelRow => {
      const mr = asRecord(m);
      return {
        model: asText(mr.model) ?? "",
        cost: asNumber(mr.totalCost),
        sessions: asNumber(mr.sessionCount),
        input: asNumber(mr.inputTokens),
        output: asNumber(mr.outputTokens),
        cacheWrite: asNumber(mr.cacheCreationTokens),
        cacheRead: asNumber(mr.cacheReadTokens),
        total: asNumber(mr.totalTokens),
      };
    })
    .sort((a, b) => b.total - a.total || a.model.localeCompare(b.model));
  const engines = asArray(r.engineUsage)
    .map((e) => {
      const er = asRecord(e);
      return { engine: asText(er.engine) ?? "", count: asNumber(er.count) };
    })
    .sort((a, b) => b.count - a.count);
  return {
    projectName: asText(r.projectName) ?? "",
    totalSessions: asNumber(r.totalSessions),
    totals: tokens(r.totalUsage),
    cost: asNumber(r.estimatedCost),
    days,
    models,
    engines,
    updatedAt: asNumber(r.lastUpdated),
  };
}

// The chart's columns: day (seconds since the epoch, UTC midnight) and the
// input and output tokens of that day, gaps filled with zeros so the line
// does not skip a quiet day.
export function chartColumns(days: readonly UsageDayRow[]): [number[], number[], number[]] {
  const x: number[] = [];
  const input: number[] = [];
  const output: number[] = [];
  if (days.length === 0) return [x, input, output];
  const byDate = new Map(days.map((d) => [d.date, d]));
  // One day alone gets the quiet day before it, so there is a line to draw.
  const first = Date.parse(`${days[0]!.date}T00:00:00Z`) - (days.length === 1 ? 86_400_000 : 0);
  const last = Date.parse(`${days[days.length - 1]!.date}T00:00:00Z`);
  if (!Number.isFinite(first) || !Number.isFinite(last)) return [x, input, output];
  // Bounded so a broken date cannot make the loop run for ever.
  for (let t = first, n = 0; t <= last && n < 3660; t += 86_400_000, n++) {
    const day = byDate.get(new Date(t).toISOString().slice(0, 10));
    x.push(t / 1000);
    input.push(day ? day.input + day.cacheRead + day.cacheWrite : 0);
    output.push(day ? day.output : 0);
  }
  return [x, input, output];
}

// ---- the per-day picture of the last N days (tokens, agent time, runs) ----

export const SNAPSHOT_WINDOWS = [7, 30, 90] as const;
export type SnapshotWindow = (typeof SNAPSHOT_WINDOWS)[number];

export interface SnapshotDay {
  day: string; // local date, "YYYY-MM-DD"
  input: number;
  cached: number;
  output: number;
  total: number;
  agentMs: number;
  runs: number;
}

export interface UsageSnapshot {
  days: SnapshotDay[]; // oldest first, every day of the window
  last7: number;
  last30: number;
  averagePerDay: number;
  cacheHitPercent: number;
  peakDay: string | null;
  peakTokens: number;
  topModels: { model: string; tokens: number; share: number }[];
  updatedAt: number;
}

// Days in the page's names, oldest first; a day not written as a date is left out.
export function readSnapshot(answer: unknown): UsageSnapshot {
  const { days, totals, topModels, updatedAt } = readLocalUsageSnapshot(answer);
  return {
    days: days
      .map((d): SnapshotDay => ({
        day: d.day,
        input: d.inputTokens,
        cached: d.cachedInputTokens,
        output: d.outputTokens,
        total: d.totalTokens,
        agentMs: d.agentTimeMs,
        runs: d.agentRuns,
      }))
      .filter((d) => /^\d{4}-\d{2}-\d{2}$/.test(d.day))
      .sort((a, b) => (a.day < b.day ? -1 : a.day > b.day ? 1 : 0)),
    last7: totals.last7DaysTokens,
    last30: totals.last30DaysTokens,
    averagePerDay: totals.averageDailyTokens,
    cacheHitPercent: totals.cacheHitRatePercent,
    peakDay: totals.peakDay,
    peakTokens: totals.peakDayTokens,
    topModels: topModels.map(({ model, tokens, sharePercent }) => ({ model, tokens, share: sharePercent })),
    updatedAt,
  };
}

// The chart's columns: each day at its local midnight (the day keys are
// local dates), its tokens and its agent time in minutes.
export function snapshotColumns(days: readonly SnapshotDay[]): [number[], number[], number[]] {
  const x: number[] = [];
  const tokens: number[] = [];
  const minutes: number[] = [];
  for (const d of days) {
    const [y, m, day] = d.day.split("-").map(Number) as [number, number, number];
    x.push(new Date(y, m - 1, day).getTime() / 1000);
    tokens.push(d.total);
    minutes.push(Math.round(d.agentMs / 600) / 100);
  }
  return [x, tokens, minutes];
}

interface UsageState {
  query: UsageQuery;
  summary: UsageSummary | null;
  scanning: boolean;
  error: string | null;
  // milliseconds the page spent on the answer (reading it into rows)
  digestMs: number | null;
  snapshotWindow: SnapshotWindow;
  snapshot: UsageSnapshot | null;
  snapshotLoading: boolean;
  snapshotError: string | null;
}

export const useUsage = create<UsageState>(() => ({
  query: { workspacePath: null, provider: "all", range: "all" },
  summary: null,
  scanning: false,
  error: null,
  digestMs: null,
  snapshotWindow: 30,
  snapshot: null,
  snapshotLoading: false,
  snapshotError: null,
}));

export const usageAvailable = () => isAvailable("local_usage_statistics");

let scanSeq = 0;

export async function scanUsage(query: UsageQuery = useUsage.getState().query): Promise<void> {
  const seq = ++scanSeq;
  useUsage.setState({ query, scanning: true, error: null });
  try {
    const answer = await invoke("local_usage_statistics", {
      scope: query.workspacePath ? "current" : "all",
      provider: query.provider,
      dateRange: query.range,
      workspacePath: query.workspacePath,
    });
    if (seq !== scanSeq) return; // a newer scan was asked for
    const started = performance.now();
    const summary = summarizeUsage(answer);
    useUsage.setState({ summary, digestMs: performance.now() - started });
  } catch (e) {
    if (seq === scanSeq) useUsage.setState({ error: errorText(e) });
  } finally {
    if (seq === scanSeq) useUsage.setState({ scanning: false });
  }
}

export const snapshotAvailable = () => isAvailable("local_usage_snapshot");

let snapshotSeq = 0;

// The per-day picture for the window, over the workspace the statistics show.
export async function loadSnapshot(window: SnapshotWindow = useUsage.getState().snapshotWindow): Promise<void> {
  const seq = ++snapshotSeq;
  const workspacePath = useUsage.getState().query.workspacePath;
  useUsage.setState({ snapshotWindow: window, snapshotLoading: true, snapshotError: null });
  try {
    const answer = await invoke("local_usage_snapshot", { days: window, workspacePath });
    if (seq === snapshotSeq) useUsage.setState({ snapshot: readSnapshot(answer) });
  } catch (e) {
    if (seq === snapshotSeq) useUsage.setState({ snapshotError: errorText(e) });
  } finally {
    if (seq === snapshotSeq) useUsage.setState({ snapshotLoading: false });
  }
}
