// Bringing work together in the browser against the real daemon: merge (and
// a conflicting merge in git's words), rebase, update from upstream with its
// outcomes, a force-with-lease push that asks first and is refused while the
// remote moved unseen, and a push for review to a "refs/for/" target.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { flowTest, git, openGitTab } from "./git_helpers.mjs";
import { makeRepo } from "./support.mjs";

const commitFile = (repo, file, text, message) => {
  writeFileSync(join(repo, file), text);
  git(repo, "add", file);
  git(repo, "commit", "-q", "-m", message);
};

// A second clone of the bare remote pushes a commit to main.
const pushFromElsewhere = (root, remote, name, file, message) => {
  const other = join(root, name);
  git(root, "clone", "-q", "-b", "main", remote, other);
  commitFile(other, file, `${message}\n`, message);
  git(other, "push", "-q", "origin", "main");
};

flowTest("branches are merged, rebased and updated from upstream", "git-integrate", async (bench) => {
  const { page } = bench;
  const repo = makeRepo(bench.root, "eps");
  const remote = join(bench.root, "eps-remote.git");
  git(repo, "branch", "-q", "--set-upstream-to=origin/main");
  git(repo, "branch", "-q", "--track", "track", "origin/main");
  git(repo, "checkout", "-q", "-b", "feature");
  commitFile(repo, "feature.txt", "feature\n", "Feature work");
  git(repo, "checkout", "-q", "-b", "clash", "main");
  commitFile(repo, "README.md", "# clash\n", "Clashing title");
  git(repo, "checkout", "-q", "-b", "side", "main");
  git(repo, "branch", "-q", "--set-upstream-to=origin/main");
  commitFile(repo, "side.txt", "side\n", "Side work");
  git(repo, "checkout", "-q", "main");
  commitFile(repo, "README.md", "# main\n", "Main title");

  await openGitTab(bench, repo, "eps");
  await page.getByRole("button", { name: /^Branch: / }).click();
  const picker = page.getByRole("dialog", { name: "Branches" });
  const locals = picker.getByRole("list", { name: "Local branches" });
  const branchActions = async (name, action) => {
    await picker.getByRole("button", { name: `Actions for ${name}` }).click();
    await page.getByRole("menuitem", { name: action }).click();
  };

  // Merge: main gains the feature and a merge commit.
  await locals.getByRole("listitem", { name: "main" }).getByText("↑1 ↓0").waitFor();
  await branchActions("feature", "Merge into current");
  await locals.getByRole("listitem", { name: "main" }).getByText("↑3 ↓0").waitFor();
  assert.equal(git(repo, "log", "-1", "--format=%s").trim(), "Merge branch 'feature'");
  await bench.screenshot("merged");

  // A merge that conflicts says so in git's words; the file is listed in conflict.
  await branchActions("clash", "Merge into current");
  await picker.getByRole("alert").filter({ hasText: "CONFLICT (content): Merge conflict in README.md" }).waitFor();
  await bench.screenshot("merge-conflict");
  await picker.getByRole("button", { name: "Close" }).click();
  await page.getByRole("list", { name: "Changes" }).getByRole("listitem", { name: "README.md" }).getByTitle("conflict").waitFor();
  git(repo, "merge", "--abort");

  // Rebase: side is replayed on top of main.
  await page.getByRole("button", { name: /^Branch: / }).click();
  await locals.getByRole("listitem", { name: "side" }).getByRole("button", { name: "Check out" }).click();
  await locals.getByRole("listitem", { name: "side" }).getByText("current").waitFor();
  await branchActions("main", "Rebase current onto it");
  await locals.getByRole("listitem", { name: "side" }).getByText("↑4 ↓0").waitFor();
  assert.equal(git(repo, "log", "-1", "--format=%s").trim(), "Side work");
  git(repo, "merge-base", "--is-ancestor", "main", "side");
  await bench.screenshot("rebased");

  // Update from upstream: someone else pushed to main. A branch that only
  // lacks those commits moves forward; main, which has its own, is held
  // back as diverged.
  pushFromElsewhere(bench.root, remote, "other", "theirs.txt", "Their work");
  const theirs = git(remote, "rev-parse", "main").trim();
  await branchActions("track", "Update from upstream");
  await page.getByRole("status").filter({ hasText: /^track: / }).first().waitFor();
  assert.equal(git(repo, "rev-parse", "track").trim(), theirs);
  await branchActions("main", "Update from upstream");
  await page.getByRole("status").filter({ hasText: /^main: .*diverge/i }).first().waitFor();
  await bench.screenshot("update-outcomes");
  assert.notEqual(git(repo, "rev-parse", "main").trim(), theirs);
  assert.deepEqual(bench.errors, []);
});

flowTest("a force-with-lease push asks first and a review push lands under refs/for/", "git-force-push", async (bench) => {
  const { page } = bench;
  const repo = makeRepo(bench.root, "zeta");
  const remote = join(bench.root, "zeta-remote.git");
  git(repo, "branch", "-q", "--set-upstream-to=origin/main");
  commitFile(repo, "work.txt", "draft\n", "Draft");
  git(repo, "push", "-q", "origin", "main");
  writeFileSync(join(repo, "work.txt"), "final\n");
  git(repo, "commit", "-q", "-a", "--amend", "-m", "Final");
  // The remote moves on without this clone seeing it.
  pushFromElsewhere(bench.root, remote, "other", "theirs.txt", "Their work");
  const theirs = git(remote, "rev-parse", "main").trim();

  await openGitTab(bench, repo, "zeta");
  const openPush = async (commit) => {
    await page.getByRole("button", { name: "Push", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Push", exact: true });
    await dialog.getByRole("list", { name: "Commits to push" }).getByRole("listitem", { name: commit }).waitFor();
    return dialog;
  };
  let push = await openPush("Final");
  await push.getByRole("checkbox", { name: "Force with lease" }).check();
  await push.getByRole("button", { name: "Force push" }).click();
  const ask = page.getByRole("dialog", { name: "Force push" });
  await ask.getByText(/Force-push main to origin\?/).waitFor();
  await bench.screenshot("force-ask");
  await ask.getByRole("button", { name: "Cancel" }).click();
  await ask.waitFor({ state: "detached" });
  assert.equal(git(remote, "rev-parse", "main").trim(), theirs);

  // The lease holds: git refuses, in its words, while origin/main is stale.
  await push.getByRole("button", { name: "Force push" }).click();
  await ask.getByRole("button", { name: "Force push" }).click();
  await push.getByRole("alert").filter({ hasText: /stale info|rejected/ }).waitFor();
  await bench.screenshot("force-refused");
  assert.equal(git(remote, "rev-parse", "main").trim(), theirs);
  await push.getByRole("button", { name: "Cancel" }).click();
  await push.waitFor({ state: "detached" });

  // After a fetch the lease is current and the push replaces the remote's main.
  await page.getByRole("button", { name: "Fetch", exact: true }).click();
  await page.getByRole("status").filter({ hasText: "Fetched." }).first().waitFor();
  push = await openPush("Final");
  await push.getByRole("checkbox", { name: "Force with lease" }).check();
  await push.getByRole("button", { name: "Force push" }).click();
  await ask.getByRole("button", { name: "Force push" }).click();
  await push.waitFor({ state: "detached" });
  assert.equal(git(remote, "log", "-1", "--format=%s", "main").trim(), "Final");

  // A push for review with a topic goes to refs/for/main with git's options suffix.
  commitFile(repo, "review.txt", "please look\n", "For review");
  push = await openPush("For review");
  await push.getByRole("checkbox", { name: "Push for review (refs/for/)" }).check();
  await push.getByRole("textbox", { name: "Topic" }).fill(" fix-1 ");
  await bench.screenshot("review-push");
  await push.getByRole("button", { name: "Push", exact: true }).click();
  await push.waitFor({ state: "detached" });
  const refs = git(remote, "for-each-ref", "--format=%(refname) %(subject)", "refs/for/");
  assert.equal(refs.trim(), "refs/for/main%topic=fix-1 For review");
  assert.equal(git(remote, "log", "-1", "--format=%s", "main").trim(), "Final");
  assert.deepEqual(bench.errors, []);
});
