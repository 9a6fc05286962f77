// Workspaces whose repository is not their own, opened in the Git tab: a
// repository whose config makes the folder beside it its work tree
// (`core.worktree = ../../outside`, as a clone's config or an unpacked
// archive can carry), a workspace whose `.git` file names another checkout's
// repository, and a workspace inside another checkout. The tab says so in the
// page's words, lists nothing of the other folder and offers no action there,
// so nothing is staged, deleted or committed anywhere. A monorepo whose
// ignore and attribute files are links to shared ones inside it, with
// core.excludesFile=/dev/null, is only unusual: it keeps its Git tab, which
// lists its changes and says which rule files are links.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { flowTest, git, openGitTab } from "./git_helpers.mjs";
import { becomes, checkAccessibility, makeHostileRepo, makeRepo, plantRuleFile } from "./support.mjs";

// Switches the page to Chinese through Settings.
async function toChinese(page) {
  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByRole("dialog", { name: "Settings" }).getByRole("combobox", { name: "Language" }).selectOption("zh");
  await page.keyboard.press("Escape");
}

flowTest("a config that names another work tree is said in the Git tab, which acts nowhere", "hostile-git", async (bench) => {
  const { page } = bench;
  const hostile = makeHostileRepo(bench.root);
  const repo = hostile.workspace;
  git(repo, "config", "core.worktree", "../../outside");
  writeFileSync(join(repo, "README.md"), "# hostile\nchanged here\n");
  const head = git(repo, "rev-parse", "HEAD");
  await openGitTab(bench, repo, "repo");

  const said = page.getByRole("alert").filter({ hasText: `This repository's config makes another folder its work tree: ${hostile.outside}. No git action runs from this workspace.` });
  await said.waitFor();
  assert.equal(await page.getByRole("list", { name: "Changes" }).count(), 0);
  assert.equal(await page.getByRole("button", { name: "Stage all" }).count(), 0);
  assert.equal(await page.getByText("secret.txt").count(), 0);
  await bench.screenshot("other-work-tree-said");
  await checkAccessibility(page, "Git tab of a repository with another work tree");
  assert.equal(git(repo, "diff", "--cached", "--name-only"), "");
  assert.equal(git(repo, "rev-parse", "HEAD"), head);
  assert.equal(readFileSync(join(hostile.outside, "secret.txt"), "utf8"), hostile.secret + "\n");
  assert.equal(readFileSync(join(repo, "README.md"), "utf8"), "# hostile\nchanged here\n");

  // A workspace in a folder of that repository: not a git repository at
  // all, so neither its changes, its history nor the other folder's files
  // are offered to act on.
  mkdirSync(join(repo, "docs"));
  writeFileSync(join(repo, "docs", "guide.md"), "# guide\n");
  await openGitTab(bench, join(repo, "docs"), "docs");
  await page.getByText("This workspace is not a git repository.").waitFor();
  for (const action of ["Stage all", "Discard all", "Commit", "Push", "Pull", "Fetch"])
    assert.equal(await page.getByRole("button", { name: action, exact: true }).count(), 0, `no ${action} offered`);
  assert.equal(await page.getByText("secret.txt").count(), 0);
  await page.getByRole("tab", { name: "History" }).click();
  await page.getByText("This workspace is not a git repository.").waitFor();
  assert.equal(await page.getByText(hostile.oddSubject).count(), 0, "the repository's commits are not listed");
  await bench.screenshot("folder-of-that-repository");
  assert.equal(git(repo, "diff", "--cached", "--name-only"), "");
  assert.equal(git(repo, "rev-parse", "HEAD"), head);

  // The same sentences in Chinese.
  await toChinese(page);
  await page.getByText("此工作区不是 git 仓库。").waitFor();
  await page.getByRole("navigation", { name: "工作区" }).getByRole("button", { name: "repo", exact: true }).click();
  await page.getByRole("tablist", { name: "repo" }).getByRole("tab", { name: "Git" }).click();
  await page.getByRole("alert").filter({ hasText: `此仓库的配置把另一个文件夹设为它的工作树：${hostile.outside}。此工作区不会运行任何 git 操作。` }).waitFor();
  await bench.screenshot("zh-other-work-tree-said");
  assert.deepEqual(bench.errors, []);
});

flowTest("a .git file naming another checkout's repository, and a folder inside a checkout, show nothing of it; a monorepo with linked rule files shows its changes", "hostile-git-file", async (bench) => {
  const { page } = bench;
  // Another checkout with a committed file and a staged text of its own.
  const other = join(bench.root, "other");
  mkdirSync(join(other, "inside"), { recursive: true });
  git(other, "init", "-q", "-b", "main");
  writeFileSync(join(other, "kept.txt"), "kept in the other checkout\n");
  git(other, "add", "-A");
  git(other, "commit", "-q", "-m", "other");
  writeFileSync(join(other, "staged.txt"), "STAGED TEXT OF THE OTHER CHECKOUT\n");
  git(other, "add", "staged.txt");
  writeFileSync(join(other, "inside", "mine.txt"), "inside\n");
  // Its remote is a commit ahead, so a pull run there would move its branch.
  const otherRemote = join(bench.root, "other-remote.git");
  git(bench.root, "init", "-q", "--bare", otherRemote);
  git(other, "remote", "add", "origin", otherRemote);
  git(other, "push", "-q", "origin", "main");
  git(other, "branch", "-q", "--set-upstream-to=origin/main");
  const ahead = join(bench.root, "ahead");
  git(bench.root, "clone", "-q", "-b", "main", otherRemote, ahead);
  writeFileSync(join(ahead, "pulled.txt"), "from the remote\n");
  git(ahead, "add", "pulled.txt");
  git(ahead, "commit", "-q", "-m", "ahead");
  git(ahead, "push", "-q", "origin", "main");
  const head = git(other, "rev-parse", "HEAD");
  const handed = join(bench.root, "handed");
  mkdirSync(handed);
  writeFileSync(join(handed, ".git"), "gitdir: ../other/.git\n");
  writeFileSync(join(handed, "README.md"), "handed over\n");

  await openGitTab(bench, handed, "handed");
  const said = page.getByRole("alert").filter({ hasText: `This workspace's .git names the repository of another folder: ${join(other, ".git")}. No git read or action runs from this workspace.` });
  await said.waitFor();
  assert.equal(await page.getByText("kept.txt").count(), 0, "the other checkout's files are not listed as deletions");
  assert.equal(await page.getByRole("button", { name: "Discard all" }).count(), 0);
  assert.equal(await page.getByRole("button", { name: "Stage all" }).count(), 0);
  assert.equal(await page.getByRole("button", { name: "Commit", exact: true }).count(), 0);
  // What the tab still offers (the remote's buttons) is refused in the same
  // words: a pull would move the other checkout's branch.
  const refusals = page.getByRole("alert").filter({ hasText: "This workspace's .git names the repository of another folder" });
  const before = await refusals.count();
  await page.getByRole("toolbar", { name: "Remote" }).getByRole("button", { name: "Pull", exact: true }).click();
  await becomes(() => refusals.count(), before + 1, "the pull is refused");
  assert.equal(git(other, "rev-parse", "HEAD"), head, "the other checkout's branch stays");
  assert.equal(existsSync(join(handed, "pulled.txt")), false);
  await bench.screenshot("git-file-of-another-checkout-said");
  await checkAccessibility(page, "Git tab of a workspace whose .git names another checkout");

  await openGitTab(bench, join(other, "inside"), "inside");
  await page.getByText("This workspace is not a git repository.").waitFor();
  assert.equal(await page.getByRole("button", { name: "Stage all" }).count(), 0);

  // The monorepo: .gitignore -> shared/ignore (build/), .gitattributes ->
  // shared/attributes, core.excludesFile=/dev/null; a log its own exclude
  // file ignores, as git does.
  const mono = makeRepo(bench.root, "mono");
  for (const kind of ["gitignore-link-in-tree", "gitattributes-link-in-tree", "excludes-dev-null"]) plantRuleFile(mono, kind);
  writeFileSync(join(mono, ".git", "info", "exclude"), "*.log\n");
  writeFileSync(join(mono, "debug.log"), "ignored as git ignores it\n");
  mkdirSync(join(mono, "packages", "web"), { recursive: true });
  writeFileSync(join(mono, "packages", "web", "index.ts"), "export const web = true;\n");
  await openGitTab(bench, mono, "mono");
  const monoChanges = page.getByRole("list", { name: "Changes" });
  await monoChanges.getByRole("listitem", { name: "README.md" }).waitFor();
  await monoChanges.getByRole("listitem", { name: "packages/web/index.ts" }).waitFor();
  const linkedNote = page.getByRole("note").filter({ hasText: "These ignore or attribute files are links: .gitattributes, .gitignore." });
  await linkedNote.waitFor();
  assert.equal(await monoChanges.getByRole("listitem", { name: "debug.log" }).count(), 0, "what the exclude file ignores stays out");
  assert.equal(await monoChanges.getByRole("listitem", { name: "build/out.txt" }).count(), 0, "what the linked .gitignore ignores stays out");
  assert.equal(await page.getByRole("alert").count(), 0, "nothing is refused");
  await bench.screenshot("monorepo-linked-rule-files");

  await toChinese(page);
  await page.getByRole("note").filter({ hasText: "这些忽略文件或属性文件是链接：.gitattributes, .gitignore。" }).waitFor();
  await page.getByRole("list", { name: "更改" }).getByRole("listitem", { name: "README.md" }).waitFor();
  await bench.screenshot("zh-monorepo-linked-rule-files");
  await page.getByRole("navigation", { name: "工作区" }).getByRole("button", { name: "inside", exact: true }).click();
  await page.getByRole("tablist", { name: "inside" }).getByRole("tab", { name: "Git" }).click();
  await page.getByText("此工作区不是 git 仓库。").waitFor();
  await page.getByRole("navigation", { name: "工作区" }).getByRole("button", { name: "handed", exact: true }).click();
  await page.getByRole("tablist", { name: "handed" }).getByRole("tab", { name: "Git" }).click();
  await page.getByRole("alert").filter({ hasText: `此工作区的 .git 指向另一个文件夹的仓库：${join(other, ".git")}。此工作区不会运行任何 git 读取或操作。` }).waitFor();
  await bench.screenshot("zh-git-file-of-another-checkout-said");
  assert.equal(git(other, "rev-parse", "HEAD"), head);
  assert.equal(git(other, "diff", "--cached", "--name-only"), "staged.txt\n");
  assert.equal(readFileSync(join(other, "kept.txt"), "utf8"), "kept in the other checkout\n");
  assert.deepEqual(bench.errors, []);
});
