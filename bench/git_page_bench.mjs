// The git views' page work against the real daemon in Chromium:
//  1. the changes panel of a repository of 26,000 files with 500 changed,
//     from the last of its reads answering to the list painted (goal 100 ms);
//  2. a 20,000-line diff opened whole, from its answer to first paint (goal
//     200 ms), then scrolled end to end: the longest frame (goal 50 ms);
//  3. a history of 31,000 commits scrolled end to end through its pages: the
//     JS heap after each tenth page (flat: a page's rows are small records).
//
//   TOLVEX_DAEMON_BIN=build-release/src/tolvex_daemon node bench/git_page_bench.mjs
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startWorkbench } from "../tests/frontend/support.mjs";

const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_AUTHOR_NAME: "Bench", GIT_AUTHOR_EMAIL: "b@example.com", GIT_COMMITTER_NAME: "Bench", GIT_COMMITTER_EMAIL: "b@example.com" };
const git = (cwd, args, input) => execFileSync("git", args, { cwd, encoding: "utf8", input, env: { ...env, HOME: cwd }, maxBuffer: 1 << 30 });

function repoWithFiles(dir, files) {
  mkdirSync(dir, { recursive: true });
  git(dir, ["init", "-q", "-b", "main"]);
  let stream = "commit refs/heads/main\ncommitter Bench <b@example.com> 1700000000 +0000\ndata 5\nfirst\n";
  for (let i = 0; i < files; i++) {
    const body = `line one of ${i}\nline two\n`;
    stream += `M 100644 inline src/d${i % 200}/file${i}.txt\ndata ${Buffer.byteLength(body)}\n${body}`;
  }
  git(dir, ["fast-import", "--quiet"], stream + "\n");
  git(dir, ["reset", "-q", "--hard", "main"]);
}

function repoWithCommits(dir, count) {
  mkdirSync(dir, { recursive: true });
  git(dir, ["init", "-q", "-b", "main"]);
  let stream = "";
  for (let i = 1; i <= count; i++) {
    const msg = `Commit ${i}\n`;
    const body = `${i}\n`;
    stream += `commit refs/heads/main\ncommitter Bench <b@example.com> ${1700000000 + i} +0000\ndata ${msg.length}\n${msg}M 100644 inline n.txt\ndata ${body.length}\n${body}\n`;
  }
  git(dir, ["fast-import", "--quiet"], stream);
  git(dir, ["reset", "-q", "--hard", "main"]);
}

// Records when each command's answer reached the page (the web bridge
// sends every command as one POST to /api/rpc).
const RECORD = () => {
  const inner = window.fetch.bind(window);
  window.__answered = {};
  window.fetch = async (url, init) => {
    const response = await inner(url, init);
    if (String(url).endsWith("/api/rpc") && init?.body) {
      const method = JSON.parse(init.body).method;
      const text = response.text.bind(response);
      response.text = async () => {
        const out = await text();
        window.__answered[method] = performance.now();
        return out;
      };
    }
    return response;
  };
};

async function open(bench, repo, name) {
  const { page } = bench;
  await bench.rpc.call("add_workspace", { path: repo });
  await page.reload();
  await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
  await page.evaluate(RECORD);
  await page.getByRole("navigation", { name: "Workspaces" }).getByRole("button", { name, exact: true }).click();
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const bench = await startWorkbench({ name: "git-bench", viewport: { width: 1400, height: 900 } });
const { page } = bench;
try {
  const say = (text) => console.error(`[bench] ${text}`);
  // 1. The changes panel.
  const big = join(bench.root, "big");
  repoWithFiles(big, 26000);
  say("repository of 26000 files made");
  for (let i = 0; i < 500; i++) writeFileSync(join(big, `src/d${i % 200}/file${i * 50}.txt`), `line one of ${i * 50}\nchanged\nline three\n`);
  await open(bench, big, "big");
  const status = [];
  for (let run = 0; run < 5; run++) {
    const t0 = Date.now();
    await bench.rpc.call("get_git_status", { workspaceId: (await bench.rpc.call("list_workspaces"))[0].id });
    status.push(Date.now() - t0);
  }
  say("status read");
  const paints = [];
  for (let run = 0; run < 5; run++) {
    await page.getByRole("tab", { name: run % 2 ? "Home" : "Files" }).click();
    await page.evaluate(() => (window.__answered = {}));
    await page.getByRole("tab", { name: "Git" }).click();
    const ms = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const done = () => {
            const list = document.querySelector('[aria-label="Changes"][role="list"], ul[aria-label="Changes"]');
            const a = window.__answered;
            if (list && list.children.length > 0 && a.get_git_status && a.get_git_diffs && a.list_git_branches && a.get_git_log) {
              requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - Math.max(a.get_git_status, a.get_git_diffs, a.list_git_branches, a.get_git_log))));
              return;
            }
            if (performance.now() - started > 20000) return resolve(`stuck: list ${!!list} ${list?.children.length} answered ${JSON.stringify(a)}`);
            requestAnimationFrame(done);
          };
          const started = performance.now();
          done();
        }),
    );
    if (typeof ms === "string") throw new Error(ms);
    paints.push(ms);
    say(`paint ${run}: ${ms.toFixed(1)} ms`);
  }
  console.log(`changes panel, 26000 files / 500 changed: get_git_status ${median(status)} ms (rpc, median of 5); page work from the last answer to the painted list: median ${median(paints).toFixed(1)} ms, max ${Math.max(...paints).toFixed(1)} ms (goal 100 ms)`);

  // 2. A 20,000-line diff.
  const lines = Array.from({ length: 20000 }, (_, i) => `const value${i} = compute(${i}, "text ${i}"); // line ${i}`).join("\n");
  writeFileSync(join(big, "huge.ts"), lines + "\n");
  git(big, ["add", "huge.ts"]);
  git(big, ["commit", "-q", "-m", "huge"]);
  writeFileSync(join(big, "huge.ts"), lines.replaceAll("compute(", "calculate(") + "\n");
  const changes = page.getByRole("list", { name: "Changes" });
  await changes.getByRole("listitem", { name: "huge.ts" }).getByRole("button", { name: "huge.ts" }).click();
  const region = page.getByRole("region", { name: "Diff of huge.ts" });
  await page.getByRole("button", { name: "Open whole diff" }).click();
  const first = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const done = () => {
          const t = window.__answered.get_git_file_full_diff;
          const table = document.querySelector('[role="table"][aria-label="Diff of huge.ts"]');
          if (t && table && Number(table.getAttribute("aria-rowcount")) > 30000) {
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t)));
            return;
          }
          requestAnimationFrame(done);
        };
        done();
      }),
  );
  const frames = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const el = document.querySelector('[role="table"][aria-label="Diff of huge.ts"]');
        const deltas = [];
        let last = performance.now();
        const step = (now) => {
          deltas.push(now - last);
          last = now;
          if (el.scrollTop + el.clientHeight >= el.scrollHeight - 2) return resolve(deltas);
          el.scrollTop += 600;
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
  );
  const rows = await region.getByRole("table").getAttribute("aria-rowcount");
  console.log(`20000-line diff (${rows} rows inline): first paint ${first.toFixed(1)} ms after its answer (goal 200 ms); scrolled end to end in ${frames.length} frames, longest ${Math.max(...frames.slice(1)).toFixed(1)} ms, median ${median(frames.slice(1)).toFixed(1)} ms (goal 50 ms); longest at frames ${frames
      .map((ms, i) => [ms, i])
      .slice(1)
      .sort((a, b) => b[0] - a[0])
      .slice(0, 4)
      .map(([ms, i]) => `${i}:${ms.toFixed(0)}`)
      .join(" ")}`);

  // 3. A history of 31,000 commits.
  const long = join(bench.root, "long");
  repoWithCommits(long, 31000);
  await open(bench, long, "long");
  await page.getByRole("tab", { name: "Git" }).click();
  await page.getByRole("tab", { name: "History" }).click();
  const list = page.getByRole("list", { name: "Commits" });
  await list.getByRole("listitem", { name: "Commit 31000" }).waitFor();
  // The heap is read through the DevTools protocol after a collection, so the
  // figure is the live size, not the page's rounded estimate.
  const cdp = await page.context().newCDPSession(page);
  const liveHeap = async () => {
    await cdp.send("HeapProfiler.collectGarbage");
    return (await cdp.send("Runtime.getHeapUsage")).usedSize;
  };
  const heap = [[200, await liveHeap()]];
  const t0 = Date.now();
  const shown = () =>
    page.evaluate(() => {
      const status = [...document.querySelectorAll('[role="status"]')].find((e) => /of 31000 commits/.test(e.textContent ?? ""));
      return status ? Number(status.textContent.split(" ")[0]) : 0;
    });
  let pages = 1;
  for (let count = await shown(); count < 31000; ) {
    await page.evaluate(() => {
      const scroller = document.querySelector('ul[aria-label="Commits"]').parentElement;
      scroller.scrollTop = scroller.scrollHeight;
    });
    await page.waitForFunction(
      (before) => {
        const status = [...document.querySelectorAll('[role="status"]')].find((e) => /of 31000 commits/.test(e.textContent ?? ""));
        return status && Number(status.textContent.split(" ")[0]) > before;
      },
      count,
      { timeout: 120000 },
    );
    count = await shown();
    pages++;
    if (pages % 20 === 0 || count >= 31000) heap.push([count, await liveHeap()]);
  }
  const rendered = await page.evaluate(() => document.querySelectorAll('ul[aria-label="Commits"] > li').length);
  console.log(`history of 31000 commits: ${pages} pages scrolled end to end in ${((Date.now() - t0) / 1000).toFixed(1)} s, ${rendered} rows in the DOM at the end`);
  for (const [count, bytes] of heap) console.log(`  after ${String(count).padStart(5)} commits: live JS heap ${(bytes / 1048576).toFixed(1)} MB`);
} finally {
  await bench.close();
}
