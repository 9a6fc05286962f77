// The daemon's web page loaded cold in Chromium (a new browser profile each
// round: no cache, no stored state) to the first workspace of the sidebar
// shown, with 50 workspaces listed. Per round, in milliseconds from the
// navigation's start (the page's own clock): the last script and style
// requested and in, the first /api/rpc call sent, and the first workspace row
// in the document and painted (the frame after it was added).
//
//   TOLVEX_DAEMON_BIN=build-release/src/tolvex_daemon node bench/page_cold_load.mjs [ROUNDS] [PAGE_DIR ...]
// With PAGE_DIRs (built pages, e.g. an earlier build's frontend-dist), one
// daemon serves each from that folder and the rounds alternate between them;
// without, the daemon serves its embedded page.
// (TOLVEX_COLD_LOAD_TIMELINE=1 also prints each request's start and end,
// TOLVEX_COLD_LOAD_PROFILE=1 the page's CPU profile from the navigation on.)
//
// Prints one line per round, then
//   cold load: shown <min>–<max> ms, median <m> ms (<n> rounds, load <l>)
// The figure to compare with another page's cold load to its first project
// shown (goal: at most half of it).
import { mkdirSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { startWorkbench } from "../tests/frontend/support.mjs";
import { startProfile } from "./page_profile.mjs";

const rounds = Number(process.argv[2] ?? 7);
const folders = process.argv.slice(3);

// Runs in the page before its scripts: the moment the first workspace row is
// added, and the frame after it.
const probe = () => {
  const seen = () => {
    if (window.__coldLoad || !document.querySelector(".workspace-row")) return false;
    const inDom = performance.now();
    window.__coldLoad = { inDom };
    requestAnimationFrame(() =>
      setTimeout(() => {
        window.__coldLoad.painted = performance.now();
        console.log("cold-load: shown");
      }, 0),
    );
    return true;
  };
  new MutationObserver((_, observer) => seen() && observer.disconnect()).observe(document, { childList: true, subtree: true });
};

// One daemon per page to load: its embedded page, or each folder named.
async function serve(folder) {
  if (folder) process.env.RAVIK_WEB_ASSETS_DIR = folder;
  else delete process.env.RAVIK_WEB_ASSETS_DIR;
  return startWorkbench({
    name: "cold-load",
    prepare: ({ root }) => {
      const entries = [];
      for (let i = 0; i < 50; i++) {
        const path = join(root, "projects", `project-${String(i).padStart(2, "0")}`);
        mkdirSync(path, { recursive: true });
        entries.push({ id: `ws-${i}`, name: `project-${String(i).padStart(2, "0")}`, path, kind: "main", settings: { sortOrder: i } });
      }
      writeFileSync(join(root, "data", "workspaces.json"), JSON.stringify(entries));
    },
  });
}

// TOLVEX_COLD_LOAD_TRACE=<path>: each round's browser trace in <path>.<round>.json
// (the performance panel of the browser's developer tools opens it).
const TRACE_CATEGORIES = ["devtools.timeline", "v8.execute", "blink.user_timing", "loading"];

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const benches = [];
try {
  for (const folder of folders.length ? folders : [null]) benches.push({ name: folder ?? "embedded page", bench: await serve(folder), shown: [] });
  const loads = [];
  for (let round = 1; round <= rounds; round++) {
    loads.push(loadNow());
    for (const b of benches) {
      const r = await coldLoad(b.bench, round);
      b.shown.push(r.painted);
      console.log(
        `round ${round}${benches.length > 1 ? ` ${b.name}` : ""}: html in ${r.html.toFixed(0)} ms, ${r.assets} scripts and styles requested by ${r.requested.toFixed(0)} ms and in by ${r.assetsIn.toFixed(0)} ms, ` +
          `first /api/rpc sent at ${r.firstRpc.toFixed(0)} ms (${r.rpcs} by then), first workspace in the page at ${r.inDom.toFixed(0)} ms, shown at ${r.painted.toFixed(0)} ms`,
      );
    }
  }
  for (const b of benches)
    console.log(
      `cold load${benches.length > 1 ? ` (${b.name})` : ""}: shown ${Math.min(...b.shown).toFixed(0)}–${Math.max(...b.shown).toFixed(0)} ms, median ${median(b.shown).toFixed(0)} ms (${rounds} rounds, load ${loads[0]} … ${loads.at(-1)})`,
    );
} finally {
  for (const b of benches) await b.bench.close();
}

function loadNow() {
  return loadavg().map((v) => v.toFixed(1)).join(" ");
}

// One cold load in a new browser profile. Nothing of the driver's runs in the
// page until it is shown: the probe says so on the console.
async function coldLoad(bench, round) {
  const stored = await bench.page.evaluate(() => Object.entries(localStorage).find(([key]) => /token/i.test(key)));
  if (!stored) throw new Error("no stored access token");
  const browser = bench.page.context().browser();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: "en-US" });
  await context.addInitScript(probe);
  const page = await context.newPage();
  const trace = process.env.TOLVEX_COLD_LOAD_TRACE;
  const profile = process.env.TOLVEX_COLD_LOAD_PROFILE ? await startProfile(page) : null;
  if (trace) await browser.startTracing(page, { path: `${trace}.${round}.json`, screenshots: false, categories: TRACE_CATEGORIES });
  const shown = page.waitForEvent("console", { predicate: (m) => m.text() === "cold-load: shown", timeout: 30000 });
  await page.goto(`${bench.origin}/app?token=${encodeURIComponent(stored[1])}`, { waitUntil: "commit" });
  await shown;
  const r = await page.evaluate(() => {
    const entries = performance.getEntriesByType("resource");
    const assets = entries.filter((e) => /\.(js|css)(\?|$)/.test(e.name));
    const rpc = entries.filter((e) => e.name.includes("/api/rpc")).sort((a, b) => a.startTime - b.startTime);
    const nav = performance.getEntriesByType("navigation")[0];
    return {
      html: nav.responseEnd,
      requested: Math.max(...assets.map((e) => e.startTime)),
      assetsIn: Math.max(...assets.map((e) => e.responseEnd)),
      assets: assets.length,
      firstRpc: rpc[0]?.startTime ?? NaN,
      rpcs: rpc.length,
      timeline: entries.map((e) => `${e.startTime.toFixed(0).padStart(5)} → ${e.responseEnd.toFixed(0).padStart(5)} ms  ${e.initiatorType.padEnd(6)} ${e.name.replace(location.origin, "")}`),
      ...window.__coldLoad,
    };
  });
  if (process.env.TOLVEX_COLD_LOAD_TIMELINE) console.log(r.timeline.join("\n"));
  if (trace) await browser.stopTracing();
  if (profile) await profile.stop(`round ${round}`, 40);
  await context.close();
  return r;
}
