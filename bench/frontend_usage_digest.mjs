// What the page does with a usage statistics answer the size a 1 GB log tree
// gives (20 000 sessions over 90 days, 12 models, 3 engines): the answer's
// JSON text read, then the summary rows and the chart's columns made
// (stores/usage.ts, transpiled here as the build does). Goal: the page's work
// after the answer at most 100 ms. Drawing the chart is measured in the
// window, not here.
//
//   node bench/frontend_usage_digest.mjs [sessions]
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { performance } from "node:perf_hooks";
import { createRequire } from "node:module";

const root = resolve(new URL("..", import.meta.url).pathname);
const require = createRequire(join(root, "frontend/package.json"));
const ts = require("typescript");
const zustand = pathToFileURL(require.resolve("zustand")).href;

const out = mkdtempSync(join(tmpdir(), "usage-digest-"));
const transpile = (rel, replace) => {
  let js = ts.transpileModule(readFileSync(join(root, "frontend/src", rel), "utf8"), {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
  }).outputText;
  for (const [from, to] of replace) js = js.replaceAll(from, to);
  return js;
};
writeFileSync(join(out, "native.mjs"), "export const errorText = String; export const invoke = async () => null; export const isAvailable = () => true;\n");
writeFileSync(join(out, "answers.mjs"), transpile("stores/answers.ts", []));
writeFileSync(
  join(out, "usage.mjs"),
  transpile("stores/usage.ts", [
    ['from "zustand"', `from "${zustand}"`],
    ['from "../native"', 'from "./native.mjs"'],
    ['from "./answers"', 'from "./answers.mjs"'],
  ]),
);
const { summarizeUsage, chartColumns } = await import(pathToFileURL(join(out, "usage.mjs")).href);
rmSync(out, { recursive: true, force: true });

const sessions = Number(process.argv[2] ?? 20000);
const models = Array.from({ length: 12 }, (_, i) => `model-${i}`);
const day = (i) => new Date(Date.UTC(2026, 8, 1) + (i % 90) * 86_400_000).toISOString().slice(0, 10);
const usage = (k) => ({ inputTokens: 100 * k, outputTokens: 10 * k, cacheWriteTokens: k, cacheReadTokens: 2 * k, totalTokens: 113 * k });
const answer = {
  projectPath: "all",
  projectName: "All Projects",
  totalSessions: sessions,
  totalUsage: usage(sessions),
  estimatedCost: 1234.5,
  sessions: Array.from({ length: sessions }, (_, i) => ({
    sessionId: `019a-${i.toString(16).padStart(8, "0")}-session`,
    timestamp: Date.UTC(2026, 8, 1) + i * 1000,
    cwd: `/home/user/projects/project-${i % 40}`,
    model: models[i % models.length],
    usage: usage(i),
    cost: i / 1000,
    summary: `Session ${i}: a summary line of the conversation's first prompt`,
    source: "codex",
    provider: "openai",
    modifiedLines: i % 50,
  })),
  dailyUsage: Array.from({ length: 90 }, (_, i) => ({ date: day(i), sessions: 222, usage: usage(i), cost: i, modelsUsed: models.slice(0, 4) })),
  weeklyComparison: { currentWeek: { sessions: 1, cost: 1, tokens: 1 }, lastWeek: { sessions: 1, cost: 1, tokens: 1 }, trends: { sessions: 0, cost: 0, tokens: 0 } },
  byModel: models.map((model, i) => ({ model, totalCost: i, totalTokens: 1000 * i, inputTokens: 900 * i, outputTokens: 90 * i, cacheCreationTokens: i, cacheReadTokens: i, sessionCount: 100 })),
  totalEngineUsageCount: sessions,
  engineUsage: [{ engine: "Codex CLI", count: 7000 }, { engine: "Claude Code", count: 7000 }, { engine: "Gemini CLI", count: 6000 }],
  aiCodeModifiedLines: 1000,
  dailyCodeChanges: [],
  lastUpdated: Date.now(),
};
const text = JSON.stringify(answer);

const runs = [];
for (let i = 0; i < 15; i++) {
  const t0 = performance.now();
  const parsed = JSON.parse(text);
  const t1 = performance.now();
  const summary = summarizeUsage(parsed);
  chartColumns(summary.days);
  const t2 = performance.now();
  runs.push([t1 - t0, t2 - t1]);
}
runs.splice(0, 3); // warm-up
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const parse = median(runs.map((r) => r[0]));
const digest = median(runs.map((r) => r[1]));
console.log(`answer ${(text.length / 1048576).toFixed(1)} MB, ${sessions} sessions`);
console.log(`JSON read ${parse.toFixed(1)} ms, summary and chart columns ${digest.toFixed(2)} ms, together ${(parse + digest).toFixed(1)} ms (goal 100 ms)`);

// How much of that is the sessions list (which the page does not show):
// its share of the answer's bytes and of the time to read it.
const lean = JSON.stringify({ ...answer, sessions: [] });
const leanRuns = [];
for (let i = 0; i < 15; i++) {
  const t0 = performance.now();
  JSON.parse(lean);
  leanRuns.push(performance.now() - t0);
}
leanRuns.splice(0, 3);
const leanParse = median(leanRuns);
console.log(
  `sessions list ${(((text.length - lean.length) / text.length) * 100).toFixed(1)}% of the answer's bytes; ` +
    `the answer without it reads in ${leanParse.toFixed(2)} ms (${(((parse - leanParse) / parse) * 100).toFixed(0)}% of the read is the list)`,
);
