// The changes panel in the browser against the real daemon: a file an agent
// wrote shows up, is staged, committed with a typed message and pushed; the
// bare remote has the commit. A pull that conflicts shows the conflicted
// file's diff.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { flowTest, git, openGitTab } from "./git_helpers.mjs";
import { makeRepo, valueBecomes } from "./support.mjs";

flowTest("an agent's change is reviewed, staged, committed and pushed", "git-changes", async (bench) => {
  const { page } = bench;
  const repo = makeRepo(bench.root, "alpha");
  const remote = join(bench.root, "alpha-remote.git");
  await openGitTab(bench, repo, "alpha");
  await page.getByText("No changes. The working tree is clean.").waitFor();
  // The message-writing agent runs beside the window only: offered, but off here.
  assert.equal(await page.getByRole("button", { name: "Write message" }).isDisabled(), true);
  await bench.screenshot("clean");

  // What an agent writes shows up without a click.
  writeFileSync(join(repo, "notes.ts"), "export const answer = 42;\nconst greeting = \"hello\";\n");
  writeFileSync(join(repo, "README.md"), "# alpha\n\nA line the agent added.\n");
  const changes = page.getByRole("list", { name: "Changes" });
  const notes = changes.getByRole("listitem", { name: "notes.ts" });
  await notes.waitFor();
  await changes.getByRole("listitem", { name: "README.md" }).waitFor();
  await notes.getByRole("button", { name: /^(?!Discard ).*notes\.ts$/ }).click();
  const diff = page.getByRole("region", { name: "Diff of notes.ts" });
  await diff.getByText("export const answer = 42;").waitFor();
  await bench.screenshot("diff-inline");
  await diff.getByRole("button", { name: "Side by side" }).click();
  await diff.getByRole("button", { name: "Side by side", pressed: true }).waitFor();
  await bench.screenshot("diff-split");

  // Stage one file, commit it with a typed message.
  await notes.getByRole("button", { name: "Stage", exact: true }).click();
  await notes.getByRole("button", { name: "Unstage", exact: true }).waitFor();
  await page.getByRole("textbox", { name: "Commit message" }).fill("Add the notes module");
  await page.getByRole("button", { name: "Commit", exact: true }).click();
  await notes.waitFor({ state: "detached" });
  await changes.getByRole("listitem", { name: "README.md" }).waitFor();
  assert.equal(git(repo, "log", "-1", "--format=%s").trim(), "Add the notes module");
  await valueBecomes(page.getByRole("textbox", { name: "Commit message" }), "");

  // Discard asks first; Cancel keeps the change.
  const readme = changes.getByRole("listitem", { name: "README.md" });
  await readme.getByRole("button", { name: "Discard" }).click();
  const ask = page.getByRole("dialog", { name: "Discard changes" });
  await ask.getByRole("button", { name: "Cancel" }).click();
  await ask.waitFor({ state: "detached" });
  await readme.waitFor();

  // Push: the preview names the commit first.
  await page.getByRole("button", { name: "Push", exact: true }).click();
  const push = page.getByRole("dialog", { name: "Push" });
  await push.getByRole("list", { name: "Commits to push" }).getByRole("listitem", { name: "Add the notes module" }).waitFor();
  await bench.screenshot("push-preview");
  await push.getByRole("button", { name: "Push", exact: true }).click();
  await push.waitFor({ state: "detached" });
  assert.equal(git(remote, "log", "-1", "--format=%s", "main").trim(), "Add the notes module");

  // The right panel's compact form lists the same changes.
  await page.getByRole("button", { name: "Toggle right panel" }).click();
  const side = page.getByRole("region", { name: "Git changes" });
  await side.getByRole("list", { name: "Changes" }).getByRole("listitem", { name: "README.md" }).waitFor();
  await bench.screenshot("sidebar");
  await page.evaluate(() => (document.documentElement.dataset.theme = "dark"));
  await bench.screenshot("sidebar-dark");
  await page.evaluate(() => (document.documentElement.dataset.theme = "light"));
  await page.getByRole("button", { name: "Toggle right panel" }).click();
  await side.waitFor({ state: "detached" });
  await page.setViewportSize({ width: 390, height: 800 });
  // Made narrow, the page has put its sidebar away.
  await page.getByRole("navigation", { name: "Workspaces" }).waitFor({ state: "hidden" });
  await bench.screenshot("narrow");
  await page.getByRole("button", { name: "Show sidebar" }).click();
  await page.setViewportSize({ width: 1280, height: 800 });

  // A failed command shows git's own words where the user acted.
  git(repo, "remote", "set-url", "origin", join(bench.root, "gone.git"));
  await page.getByRole("button", { name: "Fetch", exact: true }).click();
  await page.getByRole("alert").filter({ hasText: /gone\.git|does not appear to be a git repository/ }).waitFor();
  await bench.screenshot("fetch-error");
  assert.deepEqual(bench.errors, []);
});

flowTest("a pull that conflicts shows the conflicted file's diff", "git-conflict", async (bench) => {
  const { page } = bench;
  const repo = makeRepo(bench.root, "beta");
  const remote = join(bench.root, "beta-remote.git");
  // Someone else pushes a change to the same line.
  const other = join(bench.root, "other");
  git(bench.root, "clone", "-q", "-b", "main", remote, other);
  writeFileSync(join(other, "README.md"), "# theirs\n");
  git(other, "commit", "-q", "-am", "theirs");
  git(other, "push", "-q", "origin", "main");
  writeFileSync(join(repo, "README.md"), "# ours\n");
  git(repo, "commit", "-q", "-am", "ours");
  git(repo, "branch", "-q", "--set-upstream-to=origin/main");
  git(repo, "config", "pull.rebase", "false");

  await openGitTab(bench, repo, "beta");
  await page.getByText("No changes. The working tree is clean.").waitFor();
  await page.getByRole("button", { name: "Pull", exact: true }).click();
  // git says why it stopped, and which file is in conflict: its "CONFLICT"
  // lines go to standard output, which the command's error leaves out.
  await page.getByRole("alert").filter({ hasText: "CONFLICT: Merge conflict in README.md" }).waitFor({ timeout: 60000 });
  const item = page.getByRole("list", { name: "Changes" }).getByRole("listitem", { name: "README.md" });
  await item.waitFor();
  await item.getByRole("button", { name: /^(?!Discard ).*README\.md$/ }).click();
  const diff = page.getByRole("region", { name: "Diff of README.md" });
  await diff.getByText("This file has merge conflicts.").waitFor();
  await diff.getByText(/^<<<<<<< /).first().waitFor();
  await bench.screenshot("conflict");
});
