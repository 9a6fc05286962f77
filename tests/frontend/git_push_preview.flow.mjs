// The Push dialog lists what the push sends, compared with what the remote
// holds: a branch the remote does not have yet lists only the commits none
// of the remote's branches holds. A repository without any remote says so,
// in the page's language, and offers no Push.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { flowTest, git, openGitTab } from "./git_helpers.mjs";
import { makeRepo } from "./support.mjs";

const openPush = async (page) => {
  await page.getByRole("button", { name: "Push", exact: true }).click();
  return page.getByRole("dialog", { name: "Push" });
};

flowTest("a new branch's push preview lists only what the remote lacks; no remote says so", "git-push-preview", async (bench) => {
  const { page } = bench;
  const repo = makeRepo(bench.root, "pushed");
  for (let i = 1; i <= 3; i++) {
    writeFileSync(join(repo, `f${i}.txt`), `${i}\n`);
    git(repo, "add", ".");
    git(repo, "commit", "-q", "-m", `main work ${i}`);
  }
  git(repo, "push", "-q", "origin", "main");
  git(repo, "checkout", "-q", "-b", "feature");
  await openGitTab(bench, repo, "pushed");

  // At the remote's main: the branch is new, and nothing needs sending.
  let push = await openPush(page);
  const commits = push.getByRole("region", { name: "Commits to push" });
  await commits.getByText("The remote has no branch feature yet; it will be created.").waitFor();
  await commits.getByText("No commits to send: the remote has all of them on its other branches.").waitFor();
  assert.equal(await commits.getByRole("listitem").count(), 0, "commits the remote holds are listed");
  await bench.screenshot("new-branch-at-remote-main");
  await push.getByRole("button", { name: "Cancel" }).click();
  await push.waitFor({ state: "detached" });

  // One commit ahead: that one alone.
  writeFileSync(join(repo, "feature.txt"), "feature\n");
  git(repo, "add", ".");
  git(repo, "commit", "-q", "-m", "feature work");
  push = await openPush(page);
  const list = push.getByRole("list", { name: "Commits to push" });
  await list.getByRole("listitem", { name: "feature work" }).waitFor();
  assert.deepEqual(await list.getByRole("listitem").allTextContents().then((rows) => rows.length), 1, "the push preview lists more than the one commit the push sends");
  await bench.screenshot("new-branch-one-ahead");
  // The push sends it, and the remote's new branch is that commit.
  await push.getByRole("button", { name: "Push", exact: true }).click();
  await push.waitFor({ state: "detached" });
  assert.equal(git(join(bench.root, "pushed-remote.git"), "log", "-1", "--format=%s", "feature").trim(), "feature work");

  // A repository with no remote at all.
  const lone = join(bench.root, "lone");
  mkdirSync(lone);
  git(lone, "init", "-q", "-b", "main");
  writeFileSync(join(lone, "a.txt"), "a\n");
  git(lone, "add", ".");
  git(lone, "commit", "-q", "-m", "only here");
  await openGitTab(bench, lone, "lone");
  push = await openPush(page);
  await push.getByText("This repository has no remote to push to. Add one in a terminal (git remote add origin <address>), then push.").waitFor();
  assert.equal(await push.getByText("it will be created", { exact: false }).count(), 0, "a branch to be created is promised on no remote");
  assert.ok(await push.getByRole("button", { name: "Push", exact: true }).isDisabled(), "Push is offered with no remote");
  await bench.screenshot("no-remote");

  // The same in Chinese.
  await bench.rpc.call("client_store_patch", { store: "app", patch: { language: "zh" } });
  await page.reload();
  await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
  await page.getByRole("navigation", { name: "工作区" }).getByRole("button", { name: "lone", exact: true }).click();
  await page.getByRole("tablist", { name: "lone" }).getByRole("tab", { name: "Git" }).click();
  await page.getByRole("button", { name: "推送", exact: true }).click();
  const zh = page.getByRole("dialog", { name: "推送" });
  await zh.getByText("此仓库没有可推送到的远程。请先在终端中添加一个（git remote add origin <地址>），再推送。").waitFor();
  await bench.screenshot("no-remote-zh");
  assert.deepEqual(bench.errors, []);
});
