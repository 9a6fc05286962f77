// A hostile repository whose config makes the folder beside it its work tree
// (`core.worktree = ../../outside`, as a clone's config or an unpacked
// archive can carry), opened in the Git tab: the tab says so in the page's
// words, lists the workspace's own changes and nothing of that folder, and an
// action there is refused in words, with nothing staged, deleted or
// committed anywhere.
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { flowTest, git, openGitTab } from "./git_helpers.mjs";
import { checkAccessibility, makeHostileRepo } from "./support.mjs";

flowTest("a config that names another work tree is said in the Git tab, which acts nowhere", "hostile-git", async (bench) => {
  const { page } = bench;
  const hostile = makeHostileRepo(bench.root);
  const repo = hostile.workspace;
  git(repo, "config", "core.worktree", "../../outside");
  writeFileSync(join(repo, "README.md"), "# hostile\nchanged here\n");
  const head = git(repo, "rev-parse", "HEAD");
  await openGitTab(bench, repo, "repo");

  const note = page.getByRole("note");
  await note.filter({ hasText: `This repository's config makes another folder its work tree: ${hostile.outside}. The Git tab shows this workspace's own folder and runs no git action here.` }).waitFor();
  const changes = page.getByRole("list", { name: "Changes" });
  await changes.getByRole("listitem", { name: "README.md" }).waitFor();
  assert.equal(await changes.getByRole("listitem", { name: "secret.txt" }).count(), 0);
  await bench.screenshot("other-work-tree-said");
  await checkAccessibility(page, "Git tab of a repository with another work tree");

  await page.getByRole("button", { name: "Stage all" }).first().click();
  await page.getByRole("alert").filter({ hasText: `This repository's config makes another folder its work tree: ${hostile.outside}. No git action runs from this workspace.` }).waitFor();
  await bench.screenshot("other-work-tree-stage-refused");
  assert.equal(git(repo, "diff", "--cached", "--name-only"), "");
  assert.equal(git(repo, "rev-parse", "HEAD"), head);
  assert.equal(readFileSync(join(hostile.outside, "secret.txt"), "utf8"), hostile.secret + "\n");
  assert.equal(readFileSync(join(repo, "README.md"), "utf8"), "# hostile\nchanged here\n");

  // The same sentence in Chinese.
  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByRole("dialog", { name: "Settings" }).getByRole("combobox", { name: "Language" }).selectOption("zh");
  await page.keyboard.press("Escape");
  await note.filter({ hasText: `此仓库的配置把另一个文件夹设为它的工作树：${hostile.outside}。Git 标签页显示此工作区自己的文件夹，并且不会在这里运行任何 git 操作。` }).waitFor();
  await bench.screenshot("zh-other-work-tree-said");
  assert.equal(existsSync(join(hostile.outside, "secret.txt")), true);
  assert.deepEqual(bench.errors, []);
});
