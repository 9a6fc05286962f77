// The real daemon with its web service, and a headless Chromium on its page,
// for the user-level flows. Every flow gets its own HOME, data folder and
// browser profile under a temporary folder, and saves its screenshots under
// TOLVEX_TEST_OUTPUT (default: that temporary folder).
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { after } from "node:test";
import { createInterface } from "node:readline";
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createRequire } from "node:module";

const require = createRequire(join(process.env.TOLVEX_FRONTEND_DIR ?? join(import.meta.dirname, "../../frontend"), "package.json"));
const { chromium } = require("playwright-core");
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

// The accessibility rules the flows hold every view to: no critical or
// serious finding of axe-core on the page as it is now. `label` names the
// view in the failure.
export async function checkAccessibility(page, label) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.slice(0, 6).map((n) => `${n.target.join(" ")}: ${n.failureSummary?.split("\n").slice(1, 3).join(" ")} — ${n.html.slice(0, 240)}`) }));
  });
  const bad = violations.filter((v) => v.impact === "critical" || v.impact === "serious");
  // TOLVEX_A11Y_SURVEY=1: print every finding of every view and go on.
  if (process.env.TOLVEX_A11Y_SURVEY) {
    for (const v of violations) console.log(`[a11y] ${label}: ${v.impact} ${v.id} (${v.help})\n    ${v.nodes.join("\n    ")}`);
    return violations;
  }
  if (bad.length) {
    const text = bad.map((v) => `${v.impact} ${v.id} (${v.help}):\n    ${v.nodes.join("\n    ")}`).join("\n  ");
    throw new Error(`accessibility of ${label}:\n  ${text}`);
  }
  return violations;
}

// Every daemon still running, by process group: a flow that fails or times
// out ends them (and all they started) instead of keeping the test open.
const liveGroups = new Set();
const liveBenches = new Set();
function killGroups(signal) {
  for (const pid of liveGroups) {
    try {
      process.kill(-pid, signal);
    } catch {}
  }
}
process.on("exit", () => killGroups("SIGKILL"));
for (const signal of ["SIGTERM", "SIGINT"]) {
  process.on(signal, () => {
    killGroups("SIGKILL");
    process.exit(128 + (signal === "SIGTERM" ? 15 : 2));
  });
}
// A test that timed out left its workbench behind: closed here, so the file
// ends (only under the test runner; the benches import this file too).
if (process.env.NODE_TEST_CONTEXT) {
  after(async () => {
    for (const bench of [...liveBenches]) await bench.close();
  });
}

function withTimeout(promise, ms) {
  let timer;
  return Promise.race([promise, new Promise((resolve) => (timer = setTimeout(resolve, ms)))]).finally(() => clearTimeout(timer));
}

// The daemon in a process group of its own; resolves with its RPC port from
// "tolvex_daemon listening on 127.0.0.1:<port>", which it prints once bound.
function spawnDaemon(daemonBin, args, env) {
  const daemon = spawn(daemonBin, args, { env, stdio: ["ignore", "inherit", "pipe"], detached: true });
  liveGroups.add(daemon.pid);
  const ended = new Promise((resolve) => {
    if (daemon.exitCode !== null || daemon.signalCode !== null) return resolve();
    daemon.once("exit", resolve);
  });
  ended.then(() => liveGroups.delete(daemon.pid));
  const port = new Promise((resolve, reject) => {
    const lines = createInterface({ input: daemon.stderr });
    lines.on("line", (line) => {
      process.stderr.write(line + "\n");
      const bound = /^tolvex_daemon listening on 127\.0\.0\.1:(\d+) /.exec(line);
      if (bound) resolve(Number(bound[1]));
    });
    daemon.once("error", reject);
    ended.then(() => reject(new Error(`the daemon ended before listening (exit ${daemon.exitCode ?? daemon.signalCode})`)));
  });
  // Ends the whole group: SIGTERM, then SIGKILL after a bound.
  async function stop() {
    if (daemon.exitCode !== null || daemon.signalCode !== null) return;
    try {
      process.kill(-daemon.pid, "SIGTERM");
    } catch {}
    await withTimeout(ended, 10000);
    try {
      process.kill(-daemon.pid, "SIGKILL");
    } catch {}
    await withTimeout(ended, 5000);
    liveGroups.delete(daemon.pid);
  }
  return { daemon, port, stop };
}

// One JSON-lines connection to the daemon, authenticated.
class RpcClient {
  constructor(socket) {
    this.socket = socket;
    this.pending = new Map();
    this.nextId = 1;
    this.listeners = new Set();
    let buffer = "";
    socket.setEncoding("utf8");
    socket.on("data", (chunk) => {
      buffer += chunk;
      let at;
      while ((at = buffer.indexOf("\n")) >= 0) {
        const line = buffer.slice(0, at);
        buffer = buffer.slice(at + 1);
        if (!line.trim()) continue;
        const message = JSON.parse(line);
        if (message.id === undefined && typeof message.method === "string") {
          for (const listener of this.listeners) listener(message.method, message.params);
          continue;
        }
        const waiter = message.id !== undefined ? this.pending.get(message.id) : undefined;
        if (!waiter) continue;
        this.pending.delete(message.id);
        if (message.error) waiter.reject(new Error(message.error.message ?? JSON.stringify(message.error)));
        else waiter.resolve(message.result);
      }
    });
  }
  call(method, params = {}) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.socket.write(JSON.stringify({ id, method, params }) + "\n");
    });
  }
  // Every notification the daemon broadcasts: (method, params).
  onNotification(listener) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
  close() {
    this.socket.destroy();
  }
}

async function connectRpc(port, token, deadlineMs = 30000) {
  const until = Date.now() + deadlineMs;
  for (;;) {
    try {
      const socket = await new Promise((resolve, reject) => {
        const s = connect(port, "127.0.0.1", () => resolve(s));
        s.on("error", reject);
      });
      const client = new RpcClient(socket);
      await client.call("auth", { token });
      return client;
    } catch (error) {
      if (Date.now() > until) throw error;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}

function findChromium() {
  for (const candidate of [process.env.TOLVEX_CHROMIUM, "/usr/bin/chromium", "/usr/bin/chromium-headless-shell"]) {
    if (candidate && existsSync(candidate)) return candidate;
  }
  throw new Error("no Chromium found (install chromium-headless-shell)");
}

// The daemon takes PATH from its user's login shell, which reads the home's
// profile: `dirs` come first there, then the folder of the Node.js the flows
// run on (the one the scripts chose), so the agents run on it too and not on
// a system's older node found first in the system's folders.
export function writeLoginProfile(home, dirs = []) {
  const node = dirname(process.execPath);
  const first = [...dirs, ...(["/usr/bin", "/bin", "/usr/local/bin"].includes(node) ? [] : [node])];
  writeFileSync(join(home, ".profile"), `PATH="${[...first, "$PATH"].join(":")}"\nexport PATH\n`);
}

// prepare({root, home}) runs before the daemon starts (fake programs, a
// profile); env adds to the daemon's environment.
export async function startWorkbench({ name, language = "en-US", viewport = { width: 1280, height: 800 }, settings = {}, modelUrl = null, pathPrefix = null, env: extraEnv = {}, prepare = null, initScript = null, scrollbars = false } = {}) {
  const root = mkdtempSync(join(tmpdir(), `tolvex-flow-${name ?? "page"}-`));
  const home = join(root, "home");
  const data = join(root, "data");
  mkdirSync(home, { recursive: true });
  mkdirSync(data, { recursive: true });
  // The daemon takes PATH from the login shell, so the folder goes in the
  // profile that shell reads as well.
  writeLoginProfile(home, pathPrefix ? [pathPrefix] : []);
  const output = join(process.env.TOLVEX_TEST_OUTPUT ?? root, name ?? "page");
  mkdirSync(output, { recursive: true });
  // The agents' programs the daemon runs: the pinned ones where installed.
  const bin = (name) => (process.env.TOLVEX_PEERS_DIR ? join(process.env.TOLVEX_PEERS_DIR, "node_modules/.bin", name) : name);
  // New conversations start in "Accept edits", as the flows were written for.
  writeFileSync(join(data, "settings.json"), JSON.stringify({ claudeBin: bin("claude"), codexBin: bin("codex"), defaultAccessMode: "current", ...settings }, null, 2));
  const token = "flow-token-" + Math.random().toString(36).slice(2) + "-0123456789";
  const daemonBin = process.env.TOLVEX_DAEMON_BIN;
  if (!daemonBin) throw new Error("TOLVEX_DAEMON_BIN is not set");
  // The agents the daemon drives, from the project's pinned install.
  const peers = process.env.TOLVEX_PEERS_DIR ? join(process.env.TOLVEX_PEERS_DIR, "node_modules/.bin") : null;
  // pathPrefix: a folder of stand-in programs (a recording gh) found first.
  const path = [pathPrefix, peers, process.env.PATH].filter(Boolean).join(":");
  // Codex gets a home of its own whose model provider is a loopback address
  // (modelUrl: a flow's model service; nothing listens there otherwise).
  const codexHome = join(home, ".codex");
  mkdirSync(codexHome, { recursive: true });
  writeFileSync(
    join(codexHome, "config.toml"),
    `model = "gpt-5.5"\nmodel_provider = "fake"\napproval_policy = "on-request"\nsandbox_mode = "workspace-write"\n\n` +
      `[model_providers.fake]\nname = "Fake"\nbase_url = "${modelUrl ?? "http://127.0.0.1:9"}/v1"\nwire_api = "responses"\n` +
      `env_key = "FAKE_API_KEY"\nrequest_max_retries = 0\nstream_max_retries = 0\n`,
  );
  mkdirSync(join(root, "tmp"), { recursive: true });
  const env = Object.fromEntries(
    Object.entries(process.env).filter(([key]) => !/^(ANTHROPIC_|OPENAI_|GEMINI_|GOOGLE_|CODEX_|CLAUDE|OPENCODE|NPM_CONFIG_)/i.test(key) && !/_PROXY$/i.test(key)),
  );
  Object.assign(env, {
    PATH: path,
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_STATE_HOME: join(root, "state"),
    NO_PROXY: "127.0.0.1,localhost",
    no_proxy: "127.0.0.1,localhost",
    CODEX_HOME: codexHome,
    FAKE_API_KEY: "x",
    TMPDIR: join(root, "tmp"),
    ANTHROPIC_BASE_URL: modelUrl ?? "http://127.0.0.1:9",
    ANTHROPIC_API_KEY: "x",
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: "1",
    ASAN_OPTIONS: "detect_leaks=0",
  });
  if (prepare) Object.assign(env, (await prepare({ root, home })) ?? {});
  // env: values, or a function of the flow's folders that answers them.
  Object.assign(env, typeof extraEnv === "function" ? extraEnv({ root, home }) : extraEnv);
  // Port 0 for both: the daemon binds what the system gives and names it, so
  // no other suite can take a port between a probe and the bind.
  const started = spawnDaemon(daemonBin, ["--listen", "127.0.0.1:0", "--web-any-port", "--token", token, "--data-dir", data], env);
  let rpc = null;
  let browser = null;
  let closed = false;
  // Whatever has started so far, ended; safe to call twice.
  async function shutdown() {
    if (closed) return;
    closed = true;
    if (browser) await withTimeout(browser.close().catch(() => {}), 10000);
    if (rpc) rpc.close();
    await started.stop();
    // The flow's whole folder goes (its repositories, data and temporary
    // files) unless its screenshots were written inside it.
    if (!process.env.TOLVEX_KEEP_FLOW) rmSync(process.env.TOLVEX_TEST_OUTPUT ? root : join(root, "home"), { recursive: true, force: true });
  }
  let bench;
  try {
    const rpcPort = await started.port;
    rpc = await connectRpc(rpcPort, token);
    const { webPort } = await rpc.call("start_web_server", { port: 0, token });
    browser = await chromium.launch({
      executablePath: findChromium(),
      headless: true,
      // scrollbars: drawn as a person's browser draws them (headless hides
      // them by default), for flows about what lies under one.
      ...(scrollbars ? { ignoreDefaultArgs: ["--hide-scrollbars"] } : {}),
      args: [...(scrollbars ? ["--enable-features=OverlayScrollbar,FluentOverlayScrollbar"] : []), "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    });
    const context = await browser.newContext({ viewport, locale: language });
    // initScript: runs in the page before its own scripts (a benchmark's probes).
    if (initScript) await context.addInitScript(initScript);
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    const origin = `http://127.0.0.1:${webPort}`;
    await page.goto(`${origin}/app?token=${encodeURIComponent(token)}`);
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true, null, { timeout: 30000 });
    bench = makeBench({ name, root, home, page, rpc, origin, token, errors, output, shutdown });
    // A bench's own clients of the daemon connect with this.
    Object.assign(bench, { rpcPort });
  } catch (error) {
    await shutdown();
    throw error;
  }
  liveBenches.add(bench);
  return bench;
}

function makeBench({ name, root, home, page, rpc, origin, token, errors, output, shutdown }) {
  let shot = 0;
  const bench = {
    root,
    home,
    page,
    rpc,
    origin,
    token, // the web service's access token
    errors,
    // The page as it is now against the accessibility rules (see
    // checkAccessibility); a failure saves a screenshot of the view.
    async accessible(label) {
      try {
        return await checkAccessibility(page, label);
      } catch (error) {
        await page.screenshot({ path: join(output, `a11y-${label.replace(/[^\w.-]+/g, "_")}.png`) }).catch(() => {});
        throw error;
      }
    },
    // A view worth a screenshot is a view a person visits: it is held to the
    // accessibility rules too ({ accessible: false } for a transient state,
    // such as a failure being recorded).
    async screenshot(label, { accessible = true } = {}) {
      const file = join(output, `${String(++shot).padStart(2, "0")}-${label}.png`);
      await page.screenshot({ path: file });
      if (accessible) await this.accessible(`${name ?? "page"}: ${label}`);
      return file;
    },
    async close() {
      liveBenches.delete(bench);
      await shutdown();
    },
  };
  return bench;
}

// One flow on a started workbench: `body(bench)` runs against it, a
// screenshot "failure" is saved when it throws, and the workbench is closed
// whatever happens.
export async function withBench(bench, body) {
  try {
    await body(bench);
  } catch (error) {
    await bench.screenshot("failure", { accessible: false }).catch(() => {});
    throw error;
  } finally {
    await bench.close();
  }
}

export async function withWorkbench(options, body) {
  return withBench(await startWorkbench(options), body);
}

// A git repository with one commit and a bare remote as its origin.
export function makeRepo(parent, name) {
  const dir = join(parent, name);
  const remote = join(parent, `${name}-remote.git`);
  mkdirSync(dir, { recursive: true });
  const git = (cwd, ...args) => execFileSync("git", args, { cwd, stdio: "pipe", env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1", HOME: parent } });
  git(parent, "init", "-q", "--bare", remote);
  git(dir, "init", "-q", "-b", "main");
  git(dir, "config", "user.email", "flow@example.com");
  git(dir, "config", "user.name", "Flow");
  writeFileSync(join(dir, "README.md"), "# " + name + "\n");
  git(dir, "add", ".");
  git(dir, "commit", "-q", "-m", "first");
  git(dir, "remote", "add", "origin", remote);
  git(dir, "push", "-q", "origin", "main");
  return dir;
}

// The hostile repository of tests/support/hostile_repo.py in `parent`: links
// into `.git` and out of the workspace, a script-carrying SVG, names with
// direction overrides, a spec folder outside. Answers what it made (see the
// script), `workspace` being the folder to open.
// `names`: its names table too (see the script).
export function makeHostileRepo(parent, { names = false } = {}) {
  const script = join(import.meta.dirname, "..", "support", "hostile_repo.py");
  return JSON.parse(execFileSync("python3", [script, parent, ...(names ? ["--names"] : [])], { encoding: "utf8" }));
}

// Plants one of the script's rule files (its RULE_FILES kinds) in a
// repository made before, README.md changed; answers the planted file's name.
export function plantRuleFile(repo, kind) {
  const script = join(import.meta.dirname, "..", "support", "hostile_repo.py");
  return execFileSync("python3", [script, "--rule-file", repo, kind], { encoding: "utf8" }).trim();
}

// Waits until `probe()` answers `want`, then asserts it: what the page shows
// after a command answers lands a render later than the change that led to it.
export async function becomes(probe, want, what = undefined, timeoutMs = 30000) {
  const until = Date.now() + timeoutMs;
  let now = await probe();
  while (now !== want && Date.now() < until) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    now = await probe();
  }
  assert.equal(now, want, what);
}

// Until a field shows `want`.
export const valueBecomes = (field, want, what = undefined) => becomes(() => field.inputValue(), want, what);

// Adds the folder through the sidebar's "Add workspace" dialog, as a person
// types it, and waits for its row of that name.
// Waits until the daemon's "layout" store holds what `holds` looks for in
// some page's member `name` (a page writes its changes a moment later).
export async function keptBecomes(bench, name, holds, what) {
  const until = Date.now() + 30000;
  let layout = null;
  while (Date.now() < until) {
    layout = await bench.rpc.call("client_store_read", { store: "layout" });
    const members = Object.entries(layout ?? {}).filter(([key]) => key.startsWith(`${name}:web:`));
    if (members.some(([, member]) => member && holds(member.value ?? {}))) return;
    await bench.page.waitForTimeout(100);
  }
  assert.fail(`no page kept ${what}: ${JSON.stringify(layout)}`);
}

export async function addWorkspace(page, path, name) {
  const nav = page.getByRole("navigation", { name: "Workspaces" });
  await nav.getByRole("button", { name: "Add workspace" }).click();
  const dialog = page.getByRole("dialog", { name: "Add workspace" });
  await dialog.getByRole("textbox", { name: "Folder path" }).fill(path);
  await dialog.getByRole("button", { name: "Add" }).click();
  await dialog.waitFor({ state: "detached" });
  await nav.getByRole("button", { name, exact: true }).waitFor();
}
