import { describe, expect, it } from "vitest";
import { chartColumns, readSnapshot, snapshotColumns, summarizeUsage } from "./usage";

const ANSWER = {
  projectName: "All Projects",
  totalSessions: 3,
  totalUsage: { inputTokens: 600, outputTokens: 60, cacheWriteTokens: 5, cacheReadTokens: 7, totalTokens: 672 },
  estimatedCost: 0.0123,
  dailyUsage: [
    { date: "2026-12-03", sessions: 1, usage: { inputTokens: 300, outputTokens: 30, cacheWriteTokens: 0, cacheReadTokens: 0, totalTokens: 330 }, cost: 0.01, modelsUsed: ["m2"] },
    { date: "2026-12-01", sessions: 2, usage: { inputTokens: 300, outputTokens: 30, cacheWriteTokens: 5, cacheReadTokens: 7, totalTokens: 342 }, cost: 0.0023, modelsUsed: ["m1"] },
  ],
  byModel: [
    { model: "m1", totalCost: 0.0023, totalTokens: 342, inputTokens: 300, outputTokens: 30, cacheCreationTokens: 5, cacheReadTokens: 7, sessionCount: 2 },
    { model: "m2", totalCost: 0.01, totalTokens: 330, inputTokens: 300, outputTokens: 30, cacheCreationTokens: 0, cacheReadTokens: 0, sessionCount: 1 },
  ],
  engineUsage: [{ engine: "Codex CLI", count: 1 }, { engine: "Claude Code", count: 2 }],
  sessions: [{ sessionId: "not kept" }],
};

describe("usage summary", () => {
  it("reads totals, sorts days oldest first, models and engines by size", () => {
    const s = summarizeUsage(ANSWER);
    expect(s.totals).toEqual({ input: 600, output: 60, cacheWrite: 5, cacheRead: 7, total: 672 });
    expect(s.days.map((d) => d.date)).toEqual(["2026-12-01", "2026-12-03"]);
    expect(s.models.map((m) => [m.model, m.total, m.cacheWrite])).toEqual([["m1", 342, 5], ["m2", 330, 0]]);
    expect(s.engines[0]).toEqual({ engine: "Claude Code", count: 2 });
    expect(s).not.toHaveProperty("sessions");
  });

  it("reads an answer of the wrong shape as empty, not as a crash", () => {
    for (const bad of [null, 7, "x", { dailyUsage: "no", byModel: [null, 3] }]) {
      const s = summarizeUsage(bad);
      expect(s.days).toEqual([]);
      expect(s.totals.total).toBe(0);
    }
  });

  it("fills quiet days with zeros on the chart", () => {
    const [x, input, output] = chartColumns(summarizeUsage(ANSWER).days);
    expect(x).toEqual([Date.UTC(2026, 11, 1) / 1000, Date.UTC(2026, 11, 2) / 1000, Date.UTC(2026, 11, 3) / 1000]);
    expect(input).toEqual([312, 0, 300]);
    expect(output).toEqual([30, 0, 30]);
    expect(chartColumns([])).toEqual([[], [], []]);
    const [oneX, oneIn] = chartColumns(summarizeUsage(ANSWER).days.slice(1));
    expect(oneX).toEqual([Date.UTC(2026, 11, 2) / 1000, Date.UTC(2026, 11, 3) / 1000]);
    expect(oneIn).toEqual([0, 300]);
  });
});

describe("the per-day snapshot", () => {
  it("reads the window oldest first and charts each day at its local midnight with its minutes", () => {
    const snap = readSnapshot({
      updatedAt: 5,
      days: [
        { day: "2026-03-02", inputTokens: 300, cachedInputTokens: 100, outputTokens: 30, totalTokens: 330, agentTimeMs: 90_000, agentRuns: 2 },
        { day: "2026-03-01", inputTokens: 0, cachedInputTokens: 0, outputTokens: 0, totalTokens: 0, agentTimeMs: 0, agentRuns: 0 },
        { day: "not a day", totalTokens: 9 },
      ],
      totals: { last7DaysTokens: 330, last30DaysTokens: 330, averageDailyTokens: 165, cacheHitRatePercent: 33.3, peakDay: "2026-03-02", peakDayTokens: 330 },
      topModels: [{ model: "m", tokens: 330, sharePercent: 100 }],
    });
    expect(snap.days.map((d) => d.day)).toEqual(["2026-03-01", "2026-03-02"]);
    expect(snap.peakDay).toBe("2026-03-02");
    expect(snap.topModels).toEqual([{ model: "m", tokens: 330, share: 100 }]);
    const [x, tokens, minutes] = snapshotColumns(snap.days);
    expect(x).toEqual([new Date(2026, 2, 1).getTime() / 1000, new Date(2026, 2, 2).getTime() / 1000]);
    expect(tokens).toEqual([0, 330]);
    expect(minutes).toEqual([0, 1.5]);
  });
});
