// The history of 1,000 commits in the browser against the real daemon: it
// pages to the end as the list scrolls, a search finds one commit, and a
// commit's details open with its files and diff; a revert asks first.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { makeRepo, withWorkbench } from "./support.mjs";

const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_AUTHOR_NAME: "Flow", GIT_AUTHOR_EMAIL: "flow@example.com", GIT_COMMITTER_NAME: "Flow", GIT_COMMITTER_EMAIL: "flow@example.com" };
const git = (cwd, args, input) => execFileSync("git", args, { cwd, encoding: "utf8", input, env: { ...env, HOME: cwd } });

// 1,000 commits on top of main, each changing counter.txt, in one fast-import.
function addCommits(repo, count) {
  const head = git(repo, ["rev-parse", "HEAD"]).trim();
  let stream = "";
  const when = 1700000000;
  for (let i = 1; i <= count; i++) {
    const body = `value ${i}\n`;
    const message = `Commit number ${i}\n`;
    stream += `commit refs/heads/main\ncommitter Flow <flow@example.com> ${when + i * 60} +0000\ndata ${Buffer.byteLength(message)}\n${message}`;
    if (i === 1) stream += `from ${head}\n`;
    stream += `M 100644 inline counter.txt\ndata ${Buffer.byteLength(body)}\n${body}\n`;
  }
  git(repo, ["fast-import", "--quiet"], stream);
  git(repo, ["reset", "-q", "--hard", "main"]);
}

test("a long history pages and a commit's details open", { timeout: 300000 }, async () => {
  await withWorkbench({ name: "git-history" }, async (bench) => {
    const { page } = bench;
    const repo = makeRepo(bench.root, "delta");
    addCommits(repo, 1000);
    await page.getByRole("navigation", { name: "Workspaces" }).waitFor();
    await bench.rpc.call("add_workspace", { path: repo });
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    await page.getByRole("navigation", { name: "Workspaces" }).getByRole("button", { name: "delta", exact: true }).click();
    await page.getByRole("tablist", { name: "delta" }).getByRole("tab", { name: "Git" }).click();
    await page.getByRole("tab", { name: "History" }).click();

    const list = page.getByRole("list", { name: "Commits" });
    await list.getByRole("listitem", { name: "Commit number 1000" }).waitFor();
    const count = page.getByRole("status").filter({ hasText: /of 1001 commits/ });
    await count.filter({ hasText: /^200 of 1001 commits/ }).waitFor();
    await bench.screenshot("first-page");

    // Scroll to the end: the pages come in until the first commit shows.
    await list.hover();
    const first = list.getByRole("listitem", { name: "first", exact: true });
    while (!(await first.isVisible())) {
      const before = await count.textContent();
      await page.mouse.wheel(0, 50000);
      await page.waitForFunction(
        ([text]) => {
          const status = [...document.querySelectorAll('[role="status"]')].find((e) => /of 1001 commits/.test(e.textContent ?? ""));
          return status && (status.textContent !== text || /^1001 of 1001/.test(status.textContent ?? ""));
        },
        [before],
      );
    }
    await count.filter({ hasText: /^1001 of 1001 commits$/ }).waitFor();
    await bench.screenshot("last-page");
    // Back at the top: the first page, let go of while far away, is read again.
    await page.mouse.wheel(0, -500000);
    await list.getByRole("listitem", { name: "Commit number 1000" }).waitFor();

    // Search one commit; its details show the file and the changed line.
    await page.getByRole("searchbox", { name: "Search commits" }).fill("number 500");
    const hit = list.getByRole("listitem", { name: "Commit number 500" });
    await hit.waitFor();
    await hit.getByRole("button").click();
    const details = page.getByRole("region", { name: "Commit details" });
    await details.getByRole("heading", { name: "Commit number 500" }).waitFor();
    await details.getByRole("list", { name: "Files" }).getByRole("listitem", { name: "counter.txt" }).waitFor();
    const diff = details.getByRole("region", { name: "Diff of counter.txt" });
    await diff.getByText("value 500").waitFor();
    await diff.getByText("value 499").waitFor();
    await bench.screenshot("details");

    // Revert asks first; cancelling leaves the branch alone.
    const headBefore = git(repo, ["rev-parse", "HEAD"]).trim();
    await details.getByRole("button", { name: "Revert" }).click();
    const ask = page.getByRole("dialog", { name: "Revert commit" });
    await ask.getByRole("button", { name: "Cancel" }).click();
    await ask.waitFor({ state: "detached" });
    // Reset asks for its mode; a soft reset to this commit moves the branch.
    await details.getByRole("button", { name: "Reset…" }).click();
    const reset = page.getByRole("dialog", { name: "Reset the current branch" });
    await reset.getByRole("radio", { name: /^Soft/ }).check();
    await bench.screenshot("reset-ask");
    await reset.getByRole("button", { name: "Reset", exact: true }).click();
    await reset.waitFor({ state: "detached" });
    assert.notEqual(git(repo, ["rev-parse", "HEAD"]).trim(), headBefore);
    assert.equal(git(repo, ["log", "-1", "--format=%s"]).trim(), "Commit number 500");
    assert.deepEqual(bench.errors, []);
  });
});
