// Switching branches with changes in the working tree, in the browser against
// the real daemon, in English and Chinese: a change to a file both branches
// have alike goes along (as `git switch` does); a change the other branch
// would overwrite stops the switch, and the refusal names the file.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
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
    refused: "The branch was not switched: your changes to these files would be overwritten: README.md. Commit, stash or discard them first.",
  },
  "zh-CN": {
    workspaces: "工作区",
    branches: "分支",
    locals: "本地分支",
    checkout: "检出",
    current: "当前",
    refused: "分支未切换：你对以下文件的修改会被覆盖：README.md。请先提交、储藏或丢弃这些修改。",
  },
};

for (const [language, words] of Object.entries(TEXTS)) {
  test(`a switch carries a change both branches allow and names what blocks one (${language})`, { timeout: 240000 }, () =>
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
      await locals.getByRole("listitem", { name: "other" }).getByText(words.current, { exact: true }).waitFor();
      assert.equal(git(repo, "branch", "--show-current").trim(), "other");
      assert.equal(readFileSync(join(repo, "notes.txt"), "utf8"), "my edit\n");
      await bench.screenshot("carried-over");

      // A change to the file the other branch holds differently: refused, named.
      writeFileSync(join(repo, "README.md"), "# my own readme\n");
      await locals.getByRole("listitem", { name: "main" }).getByRole("button", { name: words.checkout }).click();
      await picker.getByRole("alert").filter({ hasText: words.refused }).waitFor();
      await bench.screenshot("refused-named");
      assert.equal(git(repo, "branch", "--show-current").trim(), "other");
      assert.equal(readFileSync(join(repo, "README.md"), "utf8"), "# my own readme\n");
      assert.equal(readFileSync(join(repo, "notes.txt"), "utf8"), "my edit\n");
      assert.deepEqual(bench.errors, []);
    }),
  );
}
