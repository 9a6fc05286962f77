// The page in a browser beside a peer page users run for the same job (the
// npm package @siteboon/claude-code-ui 1.12.0: chat, files and git for
// claude), in one Chromium, rounds alternated (ours, peer, ours, peer …):
//  1. cold load, a new browser context (empty profile and cache) per load,
//     from navigation start to the one registered folder's name shown: our
//     daemon's web service to its first workspace in the sidebar, the peer's
//     server to its first project. Goal: ours ≤ 0.5× the peer's, pair by pair.
//  2. a reload with the cache kept: what went over the wire again (requests
//     answered from the network, their bytes, 304s), and how each of our
//     assets came (Content-Encoding, Cache-Control) on the cold load.
//  3. our cold load's timeline from the browser's network log: the HTML,
//     each script requested and finished, the first /api/rpc and /ws, the
//     workspace shown.
// Both servers see the same repository, the same claude and the same
// loopback model service. The peer is used as it ships, from its own
// install folder outside this checkout:
//   mkdir -p /tmp/peer-page && cd /tmp/peer-page &&
//     npm install --no-audit --no-fund @siteboon/claude-code-ui@1.12.0
//
//   TOLVEX_DAEMON_BIN=build-release/src/tolvex_daemon TOLVEX_PEERS_DIR=.peers \
//     PEER_PAGE_DIR=/tmp/peer-page node bench/peer_page_load.mjs [rounds=6]
// PEER_BENCH_PROFILE=1 adds a profiled cold load of ours (the main thread
// between the milestones above); PEER_BENCH_SHOTS=<folder> saves what each
// page showed when its folder was seen in the last round.
import { spawn, execFileSync } from "node:child_process";
import { createInterface } from "node:readline";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir, loadavg } from "node:os";
import { join } from "node:path";
import { startWorkbench, makeRepo } from "../tests/frontend/support.mjs";
import { startModelService } from "../tests/frontend/model_service.mjs";

const ROUNDS = Number(process.argv[2] ?? 6);
const PEER_DIR = process.env.PEER_PAGE_DIR ?? "/tmp/peer-page";
const PEER_CLI = join(PEER_DIR, "node_modules/@siteboon/claude-code-ui/server/cli.js");
if (!existsSync(PEER_CLI)) throw new Error(`no peer page installed under ${PEER_DIR} (see this file's header)`);
const REPO_NAME = "bench-repo";

// Before the page's scripts: the time the folder's name is first on screen.
// New text is matched as it is added (no layout forced), and an observer of
// intersections reports the frame that first draws it inside the viewport.
function shownProbe(name) {
  const seen = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting || entry.intersectionRect.width === 0 || entry.intersectionRect.height === 0) continue;
      window.__shownAt ??= entry.time;
      seen.disconnect();
    }
  });
  const look = (node) => {
    if (node.nodeType === Node.TEXT_NODE) {
      if (node.nodeValue.trim() === name && node.parentElement) seen.observe(node.parentElement);
      return;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
    for (let text; (text = walker.nextNode()); ) if (text.nodeValue.trim() === name && text.parentElement) seen.observe(text.parentElement);
  };
  new MutationObserver((records) => {
    if (window.__shownAt !== undefined) return;
    for (const record of records) {
      if (record.type === "characterData") look(record.target);
      for (const node of record.addedNodes) look(node);
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
}

// Every request of a page through the browser's own network log: times are
// milliseconds after the navigation was sent.
async function networkLog(context, page) {
  const cdp = await context.newCDPSession(page);
  await cdp.send("Network.enable");
  const byId = new Map();
  let origin = null;
  const at = (ts) => (origin === null ? 0 : (ts - origin) * 1000);
  cdp.on("Network.requestWillBeSent", (e) => {
    if (origin === null) origin = e.timestamp;
    let method = "";
    try {
      method = e.request.postData ? JSON.parse(e.request.postData).method ?? "" : "";
    } catch {}
    byId.set(e.requestId, { url: e.request.url, method, type: e.type, sent: at(e.timestamp), fromCache: false, bytes: 0, status: 0, headers: {} });
  });
  cdp.on("Network.requestServedFromCache", (e) => {
    const r = byId.get(e.requestId);
    if (r) r.fromCache = true;
  });
  cdp.on("Network.responseReceived", (e) => {
    const r = byId.get(e.requestId);
    if (!r) return;
    r.status = e.response.status;
    r.fromCache ||= Boolean(e.response.fromDiskCache || e.response.fromPrefetchCache || e.response.fromServiceWorker);
    r.headers = Object.fromEntries(Object.entries(e.response.headers).map(([k, v]) => [k.toLowerCase(), v]));
    r.firstByte = at(e.timestamp);
    // From the request written to the answer's headers read: the server's part.
    const t = e.response.timing;
    if (t && t.sendEnd >= 0 && t.receiveHeadersEnd >= 0) r.wait = t.receiveHeadersEnd - t.sendEnd;
    if (t && t.sendStart >= 0) r.queued = at(t.requestTime) + t.sendStart - r.sent;
  });
  // The status as it came over the wire: a revalidated answer reaches the
  // page as the stored 200, its 304 only shows here.
  const wireStatus = new Map();
  cdp.on("Network.responseReceivedExtraInfo", (e) => {
    wireStatus.set(e.requestId, e.statusCode);
    const r = byId.get(e.requestId);
    if (r) r.wireStatus = e.statusCode;
  });
  cdp.on("Network.loadingFinished", (e) => {
    const r = byId.get(e.requestId);
    if (!r) return;
    r.done = at(e.timestamp);
    r.wireStatus ??= wireStatus.get(e.requestId);
    r.bytes = e.encodedDataLength;
  });
  cdp.on("Network.webSocketCreated", (e) => {
    byId.set(e.requestId, { url: e.url, type: "WebSocket", sent: NaN, ws: true });
  });
  cdp.on("Network.webSocketWillSendHandshakeRequest", (e) => {
    const r = byId.get(e.requestId);
    if (r) r.sent = at(e.timestamp);
  });
  return { requests: () => [...byId.values()], reset: () => (byId.clear(), (origin = null)) };
}

const wire = (requests) => requests.filter((r) => !r.ws && !r.fromCache && !r.url.startsWith("data:"));

async function loadOnce(browser, { url, init }, beforeGoto = null) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: "en-US" });
  if (init) await context.addInitScript(init);
  await context.addInitScript(shownProbe, REPO_NAME);
  const page = await context.newPage();
  const log = await networkLog(context, page);
  const profile = beforeGoto ? await beforeGoto(page) : null;
  await page.goto(url);
  await page.waitForFunction(() => typeof window.__shownAt === "number", null, { timeout: 30000, polling: 20 });
  const shown = await page.evaluate(() => window.__shownAt);
  return { context, page, log, shown, profile };
}

// Two reloads: the first may land on another address than the cold load
// (a page that moved to its route with the history API), the second is of
// the very page the cache holds.
async function reloadOnce(loaded) {
  await loaded.page.waitForLoadState("networkidle").catch(() => {});
  const cold = loaded.log.requests();
  const warm = [];
  for (let i = 0; i < 2; i++) {
    loaded.log.reset();
    await loaded.page.reload();
    await loaded.page.waitForFunction(() => typeof window.__shownAt === "number", null, { timeout: 30000, polling: 20 });
    await loaded.page.waitForLoadState("networkidle").catch(() => {});
    warm.push(loaded.log.requests());
  }
  return { cold, warm };
}

// Where our cold load's main thread went until the workspace was shown
// (PEER_BENCH_PROFILE=1): the samples of a CPU profile cut at the network
// log's milestones, each stretch with its busiest functions. The profile and
// the network log share the browser's monotonic clock.
async function profiledLoad(browser, target) {
  let origin = null;
  const start = async (page) => {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Network.enable");
    cdp.on("Network.requestWillBeSent", (e) => (origin ??= e.timestamp * 1e6));
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
    await cdp.send("Profiler.start");
    return cdp;
  };
  const loaded = await loadOnce(browser, target, start);
  const { profile } = await loaded.profile.send("Profiler.stop");
  const requests = loaded.log.requests();
  await loaded.context.close();
  const byNode = new Map(profile.nodes.map((n) => [n.id, n]));
  const scripts = requests.filter((r) => r.type === "Script");
  const entry = scripts[0];
  const firstWave = scripts.filter((r) => r.sent < (entry.done ?? 0) + 60 && r !== entry);
  const rpc = requests.filter((r) => short(r.url) === "/api/rpc");
  const marks = [
    ["page received", requests[0].done],
    ["entry script received", entry.done],
    ["next scripts requested", Math.min(...firstWave.map((r) => r.sent))],
    ["next scripts received", Math.max(...firstWave.map((r) => r.done ?? 0))],
    ["first /api/rpc sent", rpc[0]?.sent],
    ["its answers received", Math.max(...rpc.filter((r) => r.sent < rpc[0].sent + 5).map((r) => r.done ?? 0))],
    ["workspace shown", loaded.shown],
  ].filter(([, t]) => Number.isFinite(t));
  const stretches = marks.map(([name, t], i) => ({ name, from: i ? marks[i - 1][1] : 0, to: t, busy: 0, idle: 0, fns: new Map() }));
  let t = profile.startTime;
  profile.samples.forEach((id, i) => {
    t += profile.timeDeltas[i] ?? 0;
    const at = (t - origin) / 1000;
    const ms = (profile.timeDeltas[i + 1] ?? 0) / 1000;
    const stretch = stretches.find((s) => at >= s.from && at < s.to);
    if (!stretch) return;
    const f = byNode.get(id).callFrame;
    if (f.functionName === "(idle)") return void (stretch.idle += ms);
    stretch.busy += ms;
    const name = `${f.functionName || "(anonymous)"} ${short(f.url)}${f.url ? `:${f.lineNumber + 1}:${f.columnNumber + 1}` : ""}`;
    stretch.fns.set(name, (stretch.fns.get(name) ?? 0) + ms);
  });
  console.log(`our cold load profiled: shown at ${loaded.shown.toFixed(0)} ms; the main thread between milestones:`);
  for (const s of stretches) {
    console.log(`  ${s.from.toFixed(1).padStart(6)} → ${s.to.toFixed(1).padStart(6)} ms  until ${s.name}: busy ${s.busy.toFixed(1)} ms, idle ${s.idle.toFixed(1)} ms`);
    for (const [name, ms] of [...s.fns.entries()].sort((a, b) => b[1] - a[1]).slice(0, 8)) if (ms >= 0.5) console.log(`      ${ms.toFixed(1).padStart(5)}  ${name}`);
  }
}

// The same stretches from the browser's own trace of the renderer's main
// thread: the time of each kind of work (script compile and run, style,
// layout, paint, HTML parsing), counted once (self time of nested events).
async function tracedLoad(browser, target) {
  const start = async (page) => {
    await browser.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "v8", "blink", "loading"] });
    return null;
  };
  const loaded = await loadOnce(browser, target, start);
  const trace = JSON.parse((await browser.stopTracing()).toString("utf8"));
  const requests = loaded.log.requests();
  await loaded.context.close();
  const events = trace.traceEvents ?? trace;
  const mainThread = events.find((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain" &&
    events.some((x) => x.pid === e.pid && x.name === "ResourceSendRequest"));
  if (!mainThread) return console.log("no renderer main thread in the trace");
  const sent = events.find((e) => e.name === "ResourceSendRequest" && e.pid === mainThread.pid);
  // The navigation's start on the trace clock: the network log's zero.
  const navigation = events.find((e) => e.name === "navigationStart" && e.pid === mainThread.pid)?.ts ?? sent.ts;
  const zero = navigation;
  const scripts = requests.filter((r) => r.type === "Script");
  const entry = scripts[0];
  const wave = scripts.filter((r) => r !== entry && r.sent < (entry.done ?? 0) + 60);
  const rpc = requests.filter((r) => short(r.url) === "/api/rpc");
  const marks = [
    ["entry script received", entry.done],
    ["next scripts requested", Math.min(...wave.map((r) => r.sent))],
    ["next scripts received", Math.max(...wave.map((r) => r.done ?? 0))],
    ["first /api/rpc sent", rpc[0]?.sent],
    ["its answers received", Math.max(...rpc.filter((r) => r.sent < rpc[0].sent + 5).map((r) => r.done ?? 0))],
    ["workspace shown", loaded.shown],
  ].filter(([, t]) => Number.isFinite(t));
  const stretches = marks.map(([name, t], i) => ({ name, from: i ? marks[i - 1][1] : 0, to: t, kinds: new Map(), busy: 0 }));
  const kindOf = (name) =>
    ({ "v8.compile": "compile", "v8.compileModule": "compile", "V8.CompileCode": "compile", "v8.parseOnBackground": "compile", EvaluateScript: "script", "v8.evaluateModule": "script", FunctionCall: "script", "v8.run": "script", TimerFire: "script", FireAnimationFrame: "script", EventDispatch: "script", "V8.GCScavenger": "gc", MinorGC: "gc", MajorGC: "gc", "V8.GC_SCAVENGER": "gc", ParseHTML: "parse HTML", ParseAuthorStyleSheet: "style", UpdateLayoutTree: "style", Layout: "layout", UpdateLayerTree: "paint", Paint: "paint", PrePaint: "paint", Layerize: "paint", "Commit": "paint" })[name];
  const own = events.filter((e) => e.pid === mainThread.pid && e.tid === mainThread.tid && e.ph === "X" && e.dur > 0).sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  // Each event's own time is its span less the spans of the events directly
  // inside it; those pieces are cut at the milestones, and go to the kind of
  // the nearest named event up the stack.
  const parents = new Map();
  const children = new Map();
  const open = [];
  for (const e of own) {
    while (open.length && open.at(-1).ts + open.at(-1).dur <= e.ts) open.pop();
    const parent = open.at(-1);
    parents.set(e, parent);
    if (parent) (children.get(parent) ?? children.set(parent, []).get(parent)).push(e);
    open.push(e);
  }
  const kindUp = (e) => {
    for (let x = e; x; x = parents.get(x)) if (kindOf(x.name)) return kindOf(x.name);
    return e.name === "RunTask" || e.name === "ThreadControllerImpl::RunTask" ? "other" : `other (${e.name})`;
  };
  const credit = (kind, from, to) => {
    for (const st of stretches) {
      const a = Math.max(from, st.from);
      const b = Math.min(to, st.to);
      if (b <= a) continue;
      st.kinds.set(kind, (st.kinds.get(kind) ?? 0) + (b - a));
      st.busy += b - a;
    }
  };
  for (const e of own) {
    const kind = kindUp(e);
    let at = (e.ts - zero) / 1000;
    const end = (e.ts + e.dur - zero) / 1000;
    for (const c of children.get(e) ?? []) {
      const cFrom = (c.ts - zero) / 1000;
      if (cFrom > at) credit(kind, at, cFrom);
      at = Math.max(at, (c.ts + c.dur - zero) / 1000);
    }
    if (end > at) credit(kind, at, end);
  }
  console.log(`our cold load traced: shown at ${loaded.shown.toFixed(0)} ms; the renderer's main thread between milestones (ms):`);
  for (const st of stretches) {
    const kinds = [...st.kinds.entries()].filter(([, ms]) => ms >= 0.3).sort((a, b) => b[1] - a[1]).map(([k, ms]) => `${k} ${ms.toFixed(1)}`).join(", ");
    console.log(`  ${st.from.toFixed(1).padStart(6)} → ${st.to.toFixed(1).padStart(6)}  until ${st.name}: busy ${st.busy.toFixed(1)} (${kinds})`);
  }
}

// The peer's server on loopback (a preload pins every listen to 127.0.0.1 and
// names the port the system gave), with a home and database of its own.
async function startPeer(root, modelUrl) {
  const home = join(root, "peer-home");
  mkdirSync(home, { recursive: true });
  const preload = join(root, "loopback.cjs");
  writeFileSync(
    preload,
    `const net = require("node:net");
const listen = net.Server.prototype.listen;
net.Server.prototype.listen = function (...args) {
  if (typeof args[0] === "object" && args[0] !== null) args[0] = { ...args[0], host: "127.0.0.1" };
  else if (typeof args[1] === "string") args[1] = "127.0.0.1";
  else args.splice(1, 0, "127.0.0.1");
  this.once("listening", () => { const a = this.address(); if (a && typeof a === "object") process.stderr.write("peer-listening " + a.port + "\\n"); });
  return listen.apply(this, args);
};
`,
  );
  const peers = process.env.TOLVEX_PEERS_DIR ? join(process.env.TOLVEX_PEERS_DIR, "node_modules/.bin") : null;
  const env = {
    PATH: [peers, "/usr/local/bin", "/usr/bin", "/bin"].filter(Boolean).join(":"),
    HOME: home,
    PORT: "0",
    DATABASE_PATH: join(root, "peer-auth.db"),
    ANTHROPIC_BASE_URL: modelUrl,
    ANTHROPIC_API_KEY: "x",
    DISABLE_AUTOUPDATER: "1",
    NO_PROXY: "127.0.0.1,localhost",
  };
  const child = spawn(process.execPath, ["--require", preload, PEER_CLI, "start"], { cwd: join(root, REPO_NAME), env, stdio: ["ignore", "ignore", "pipe"], detached: true });
  const port = await new Promise((resolve, reject) => {
    createInterface({ input: child.stderr }).on("line", (line) => {
      const m = /^peer-listening (\d+)$/.exec(line);
      if (m) resolve(Number(m[1]));
    });
    child.once("exit", (code) => reject(new Error(`the peer ended before listening (exit ${code})`)));
  });
  const origin = `http://127.0.0.1:${port}`;
  const post = async (path, body, token) => {
    const response = await fetch(origin + path, { method: "POST", headers: { "content-type": "application/json", ...(token ? { authorization: `Bearer ${token}` } : {}) }, body: JSON.stringify(body) });
    if (!response.ok) throw new Error(`${path}: ${response.status} ${await response.text()}`);
    return response.json();
  };
  const { token } = await post("/api/auth/register", { username: "bench", password: "bench-password-1" });
  await post("/api/projects/create", { path: join(root, REPO_NAME) }, token);
  return {
    origin,
    token,
    stop() {
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {}
    },
  };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const range = (xs) => `${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)}`;
const kb = (n) => `${(n / 1024).toFixed(1)} KiB`;
const short = (url) => url.replace(/^https?:\/\/[^/]+/, "").replace(/\?.*$/, "");

function timeline(requests, shown) {
  const rows = requests.filter((r) => !r.url.startsWith("data:")).sort((a, b) => a.sent - b.sent);
  const lines = rows.map((r) => `  ${r.sent.toFixed(1).padStart(7)} ms sent  ${r.ws ? "      (socket)" : `${(r.done ?? NaN).toFixed(1).padStart(7)} ms done`}  ${r.wait === undefined ? "       " : `${r.wait.toFixed(1).padStart(5)} ms server`}  ${String(r.bytes ?? "").padStart(7)} B  ${r.type ?? ""} ${short(r.url)}${r.method ? ` ${r.method}` : ""}`);
  const scripts = rows.filter((r) => r.type === "Script");
  const rpc = rows.find((r) => short(r.url) === "/api/rpc");
  const ws = rows.find((r) => r.ws);
  lines.push(`  last script requested ${Math.max(...scripts.map((r) => r.sent)).toFixed(1)} ms, finished ${Math.max(...scripts.map((r) => r.done ?? 0)).toFixed(1)} ms; first /api/rpc ${rpc ? rpc.sent.toFixed(1) : "-"} ms; first /ws ${ws ? ws.sent.toFixed(1) : "-"} ms; shown ${shown.toFixed(1)} ms (page clock)`);
  return lines.join("\n");
}

const root = mkdtempSync(join(tmpdir(), "peer-page-bench-"));
const model = await startModelService();
const repo = makeRepo(root, REPO_NAME);
const ours = await startWorkbench({ name: "peer-page-bench", modelUrl: model.url });
let peer = null;
try {
  await ours.rpc.call("add_workspace", { path: repo });
  peer = await startPeer(root, model.url);
  const browser = ours.page.context().browser();
  const targets = {
    ours: { url: `${ours.origin}/app?token=${encodeURIComponent(ours.token)}` },
    // The peer keeps its login in localStorage: signed in before its scripts run.
    peer: { url: `${peer.origin}/`, init: { content: `localStorage.setItem("auth-token", ${JSON.stringify(peer.token)});` } },
  };
  // One load of each first: the servers' own caches warm, as in use.
  for (const t of Object.values(targets)) await (await loadOnce(browser, t)).context.close();

  const times = { ours: [], peer: [] };
  const loads = [];
  const before = loadavg();
  for (let round = 0; round < ROUNDS; round++) {
    for (const name of ["ours", "peer"]) {
      const loaded = await loadOnce(browser, targets[name]);
      times[name].push(loaded.shown);
      // PEER_BENCH_SHOTS=<folder>: what each page showed once its folder was seen.
      if (round === ROUNDS - 1 && process.env.PEER_BENCH_SHOTS) await loaded.page.screenshot({ path: join(process.env.PEER_BENCH_SHOTS, `${name}-shown.png`) });
      if (round === ROUNDS - 1) loads.push([name, loaded]);
      else await loaded.context.close();
    }
  }
  const after = loadavg();
  if (process.env.PEER_BENCH_PROFILE) {
    await profiledLoad(browser, targets.ours);
    await tracedLoad(browser, targets.ours);
  }
  const ratios = times.ours.map((t, i) => t / times.peer[i]);
  console.log(`cold load to the first folder shown (ms, ${ROUNDS} rounds alternated):`);
  for (let i = 0; i < ROUNDS; i++) console.log(`  round ${i + 1}: ours ${times.ours[i].toFixed(0)}  peer ${times.peer[i].toFixed(0)}  ratio ${ratios[i].toFixed(2)}`);
  console.log(`  ours ${range(times.ours)} (median ${median(times.ours).toFixed(0)}); peer ${range(times.peer)} (median ${median(times.peer).toFixed(0)})`);
  console.log(`  ratio ${Math.min(...ratios).toFixed(2)}–${Math.max(...ratios).toFixed(2)}, median ${median(ratios).toFixed(2)} (goal ≤ 0.50)`);

  for (const [name, loaded] of loads) {
    const { cold, warm } = await reloadOnce(loaded);
    const coldWire = wire(cold);
    const files = (requests) => requests.filter((r) => r.type !== "Fetch" && r.type !== "XHR");
    console.log(`${name}: cold ${coldWire.length} requests, ${kb(coldWire.reduce((n, r) => n + r.bytes, 0))} on the wire (${files(coldWire).length} files, ${kb(files(coldWire).reduce((n, r) => n + r.bytes, 0))})`);
    warm.forEach((requests, i) => {
      const warmWire = wire(requests);
      const refetched = files(warmWire).filter((r) => (r.wireStatus ?? r.status) !== 304);
      console.log(`  reload ${i + 1}: ${files(warmWire).length} file(s) over the network (${warmWire.filter((r) => (r.wireStatus ?? r.status) === 304).length} × 304), ${kb(files(warmWire).reduce((n, r) => n + r.bytes, 0))}; ` +
        `${warmWire.length - files(warmWire).length} API call(s); ${refetched.length} file(s) sent again${refetched.length ? ": " + refetched.map((r) => short(r.url)).join(", ") : ""}`);
    });
    if (name === "ours") {
      for (const r of cold.filter((r) => !r.ws && /\.(js|css|html)$|\/app$/.test(short(r.url))))
        console.log(`    ${short(r.url)}: ${r.status} ${r.headers["content-encoding"] ?? "identity"}, ${r.headers["cache-control"] ?? "no Cache-Control"}, ${r.bytes} B`);
      console.log("our cold load, from the browser's network log:");
      console.log(timeline(cold, times.ours[ROUNDS - 1]));
    }
    await loaded.context.close();
  }
  console.log(`load average before ${before.map((x) => x.toFixed(2)).join(" ")}, after ${after.map((x) => x.toFixed(2)).join(" ")}; ${execFileSync("uptime", { encoding: "utf8" }).trim()}`);
} finally {
  peer?.stop();
  await ours.close();
  await model.close();
  rmSync(root, { recursive: true, force: true });
  rmSync(ours.root, { recursive: true, force: true });
}
