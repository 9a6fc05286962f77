// Branches in the browser against the real daemon: created, checked out,
// compared and deleted from the picker; untracked files stop a switch only
// where git would, and the refusal names them.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { flowTest, git, openGitTab } from "./git_helpers.mjs";
import { becomes, makeRepo } from "./support.mjs";

flowTest("a branch is created, checked out, compared and deleted", "git-branches", async (bench) => {
  const { page } = bench;
  const repo = makeRepo(bench.root, "gamma");
  git(repo, "checkout", "-q", "-b", "other");
  writeFileSync(join(repo, "other.txt"), "on the other branch\n");
  git(repo, "add", ".");
  git(repo, "commit", "-q", "-m", "Other work");
  git(repo, "checkout", "-q", "main");
  await openGitTab(bench, repo, "gamma");

  // Create from the current branch; it is checked out.
  await page.getByRole("button", { name: /^Branch: / }).click();
  const picker = page.getByRole("dialog", { name: "Branches" });
  const locals = picker.getByRole("list", { name: "Local branches" });
  await locals.getByRole("listitem", { name: "main" }).waitFor();
  await picker.getByRole("textbox", { name: "Branch name" }).fill("feature/login");
  await picker.getByRole("button", { name: "Create" }).click();
  await locals.getByRole("listitem", { name: "feature/login" }).getByText("current").waitFor();
  assert.equal(git(repo, "branch", "--show-current").trim(), "feature/login");

  // The search keeps matching names only.
  await picker.getByRole("searchbox", { name: "Search branches" }).fill("oth");
  await locals.getByRole("listitem", { name: "other" }).waitFor();
  await locals.getByRole("listitem", { name: "main" }).waitFor({ state: "detached" });
  await bench.screenshot("picker-search");

  // Compare with the other branch: its commit and its file.
  await picker.getByRole("button", { name: "Actions for other" }).click();
  await page.getByRole("menuitem", { name: "Compare" }).click();
  const compare = page.getByRole("dialog", { name: "feature/login compared with other" });
  await compare.getByRole("list", { name: "Only on other" }).getByRole("listitem", { name: "Other work" }).waitFor();
  await compare.getByRole("list", { name: "Files changed" }).getByRole("button", { name: /other\.txt/ }).click();
  await compare.getByRole("region", { name: "Diff of other.txt" }).getByText("on the other branch").waitFor();
  await bench.screenshot("compare");
  await compare.getByRole("button", { name: "Close" }).click();
  await compare.waitFor({ state: "detached" });

  // An untracked file stops the switch, in the page's words; nothing changes.
  writeFileSync(join(repo, "scratch.txt"), "my notes\n");
  await picker.getByRole("searchbox", { name: "Search branches" }).fill("");
  await locals.getByRole("listitem", { name: "other" }).getByRole("button", { name: "Check out" }).click();
  await picker
    .getByRole("alert")
    .filter({ hasText: "The branch was not switched: the working tree has uncommitted changes. Commit, stash or discard them first." })
    .waitFor();
  await bench.screenshot("checkout-refused");
  assert.equal(git(repo, "branch", "--show-current").trim(), "feature/login");
  assert.equal(readFileSync(join(repo, "scratch.txt"), "utf8"), "my notes\n");

  rmSync(join(repo, "scratch.txt"));
  // Back to main, then delete the new branch (asks first).
  await locals.getByRole("listitem", { name: "main" }).getByRole("button", { name: "Check out" }).click();
  await locals.getByRole("listitem", { name: "main" }).getByText("current").waitFor();
  await picker.getByRole("button", { name: "Actions for feature/login" }).click();
  await page.getByRole("menuitem", { name: "Delete" }).click();
  const ask = page.getByRole("dialog", { name: "Delete branch" });
  await ask.getByRole("button", { name: "Delete" }).click();
  await ask.waitFor({ state: "detached" });
  await locals.getByRole("listitem", { name: "feature/login" }).waitFor({ state: "detached" });
  assert.equal(git(repo, "branch", "--list", "feature/login").trim(), "");
  await bench.screenshot("deleted");
  assert.deepEqual(bench.errors, []);
});

// A repository on main whose status is refused (its index is a pipe): the
// branch chip names main, from the branch list, or says nothing; never a
// detached HEAD. In Chinese too.
flowTest("the branch chip of a repository whose status is refused names its branch, never a detached HEAD", "git-branch-chip-refused", async (bench) => {
  const { page } = bench;
  const repo = makeRepo(bench.root, "piped");
  rmSync(join(repo, ".git/index"));
  execFileSync("mkfifo", [join(repo, ".git/index")]);
  await openGitTab(bench, repo, "piped");
  // The refusal is said where the changes would be.
  await page.getByText("index", { exact: false }).first().waitFor();
  const chip = page.getByRole("button", { name: /^Branch/ }).first();
  await becomes(async () => (await chip.getAttribute("aria-label")) === "Branch: main" || (await chip.getAttribute("aria-label")) === "Branch", true, "the chip names main or nothing");
  assert.doesNotMatch(await chip.textContent(), /detached/i);
  assert.equal(await page.getByText("detached HEAD").count(), 0, "a detached HEAD is said of a repository on main");
  await bench.screenshot("status-refused-chip");

  await bench.rpc.call("client_store_patch", { store: "app", patch: { language: "zh" } });
  await page.reload();
  await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
  await page.getByRole("tablist", { name: "piped" }).getByRole("tab", { name: "Git" }).click();
  const zhChip = page.getByRole("button", { name: /^分支/ }).first();
  await zhChip.waitFor();
  await becomes(async () => ["分支: main", "分支"].includes(await zhChip.getAttribute("aria-label")), true, "the Chinese chip names main or nothing");
  assert.equal(await page.getByText("分离的 HEAD").count(), 0, "a detached HEAD is said in Chinese of a repository on main");
  await bench.screenshot("status-refused-chip-zh");
  assert.deepEqual(bench.errors, []);
});
