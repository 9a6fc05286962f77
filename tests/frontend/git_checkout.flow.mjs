// Switching branches with changes in the working tree, in the browser against
// the real daemon, in English and Chinese: any change, one to a file both
// branches have alike and an untracked file too, stops the switch with the
// page's words for it; a clean tree switches.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { git } from "./git_helpers.mjs";
import { makeRepo, withWorkbench } from "./support.mjs";

const TEXTS = {
  "en-US": {
    workspaces: "Workspaces",
    branches: "Branches",
    locals: "Local branches",
    checkout: "Check out",
    current: "current",
    refused: "The branch was not switched: the working tree has uncommitted changes. Commit, stash or discard them first.",
  },
  "zh-CN": {
    workspaces: "工作区",
    branches: "分支",
    locals: "本地分支",
    checkout: "检出",
    current: "当前",
    refused: "分支未切换：工作区有未提交的修改。请先提交、储藏或丢弃它们。",
  },
};

for (const [language, words] of Object.entries(TEXTS)) {
  test(`a switch waits for a clean working tree (${language})`, { timeout: 240000 }, () =>
    withWorkbench({ name: `git-checkout-${language}`, language }, async (bench) => {
      const { page } = bench;
      const repo = makeRepo(bench.root, "delta");
      writeFileSync(join(repo, "notes.txt"), "shared notes\n");
      git(repo, "add", ".");
      git(repo, "commit", "-q", "-m", "Notes");
      git(repo, "checkout", "-q", "-b", "other");
      writeFileSync(join(repo, "README.md"), "# delta on other\n");
      git(repo, "commit", "-q", "-am", "Other readme");
      git(repo, "checkout", "-q", "main");

      await page.getByRole("navigation", { name: words.workspaces }).waitFor();
      await bench.rpc.call("add_workspace", { path: repo });
      await page.reload();
      await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
      await page.getByRole("navigation", { name: words.workspaces }).getByRole("button", { name: "delta", exact: true }).click();
      await page.getByRole("tablist", { name: "delta" }).getByRole("tab", { name: "Git" }).click();

      // A tracked change to a file that is the same on both branches.
      writeFileSync(join(repo, "notes.txt"), "my edit\n");
      await page.getByRole("button", { name: /^(Branch|分支): main$/ }).click();
      const picker = page.getByRole("dialog", { name: words.branches });
      const locals = picker.getByRole("list", { name: words.locals });
      await locals.getByRole("listitem", { name: "other" }).getByRole("button", { name: words.checkout }).click();
      await picker.getByRole("alert").filter({ hasText: words.refused }).waitFor();
      await bench.screenshot("refused-dirty");
      assert.equal(git(repo, "branch", "--show-current").trim(), "main");
      assert.equal(readFileSync(join(repo, "notes.txt"), "utf8"), "my edit\n");

      // An untracked file alone stops it as well.
      git(repo, "checkout", "-q", "--", "notes.txt");
      writeFileSync(join(repo, "scratch.txt"), "mine\n");
      await locals.getByRole("listitem", { name: "other" }).getByRole("button", { name: words.checkout }).click();
      await picker.getByRole("alert").filter({ hasText: words.refused }).waitFor();
      assert.equal(git(repo, "branch", "--show-current").trim(), "main");
      assert.equal(readFileSync(join(repo, "scratch.txt"), "utf8"), "mine\n");

      // A clean tree switches.
      rmSync(join(repo, "scratch.txt"));
      await locals.getByRole("listitem", { name: "other" }).getByRole("button", { name: words.checkout }).click();
      await locals.getByRole("listitem", { name: "other" }).getByText(words.current, { exact: true }).waitFor();
      await bench.screenshot("switched");
      assert.equal(git(repo, "branch", "--show-current").trim(), "other");
      assert.deepEqual(bench.errors, []);
    }),
  );
}
