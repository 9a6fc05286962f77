// The hostile repository's names table walked through in the browser, as a
// person meets each name: Home's git card, its worktrees and recent sessions,
// the sidebar's rows, the file tree and its tabs, History's authors, the
// branch menu and an agent's answer. Every direction control, invisible and
// control character shows as a mark, in the text and in accessible names,
// and none acts anywhere on the page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { addWorkspace, becomes, makeHostileRepo, valueBecomes, withWorkbench } from "./support.mjs";

// What the page must never hold raw: in its text, its accessible names, its titles.
const RAW = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u009F\u061C\u200B-\u200F\u2028\u2029\u202A-\u202E\u2060-\u2064\u2066-\u2069\uFEFF]|[\u{E0000}-\u{E007F}]/u;
const RAW_ALL = new RegExp(RAW.source, "gu");
const code = (c) => "U+" + c.codePointAt(0).toString(16).toUpperCase().padStart(4, "0");
// A name as the page shows it: each such character as "<U+XXXX>".
const shown = (name) => name.replace(RAW_ALL, (c) => `<${code(c)}>`).replace(/[\n\t\r]/g, (c) => `<${code(c)}>`);
// The same name read from markup, where a reader may set a mark's box apart by spaces.
const loose = (name) => new RegExp("^" + shown(name).split(/(<U\+[0-9A-F]+>)/).map((part) => (/^<U\+/.test(part) ? ` ?${part.replace(/\+/g, "\\+")} ?` : part.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"))).join("") + "$");

// Everything on the page a person or a reader takes in.
const everythingSaid = () => {
  const out = [document.body.innerText, document.title];
  for (const e of document.querySelectorAll("[aria-label], [title], [aria-description], [placeholder]"))
    for (const a of ["aria-label", "title", "aria-description", "placeholder"]) if (e.hasAttribute(a)) out.push(e.getAttribute(a));
  return out;
};

// gh as it answers for a repository whose people wrote the table's texts.
function standInGh(dir, of) {
  const pull = { number: 7, title: of("pull-title")[0], url: "https://github.com/org/hostile/pull/7", state: "OPEN", headRefName: of("branch")[0], baseRefName: "main", headRepositoryOwner: { login: of("reviewer")[0] }, updatedAt: "t1", createdAt: "t0", body: of("pull-body")[0], isDraft: false, author: { login: of("reviewer")[0] } };
  const comment = { id: 9, body: of("comment")[0], createdAt: "2026-01-03", url: "u", author: { login: of("reviewer")[0] } };
  writeFileSync(join(dir, "pulls.json"), JSON.stringify([pull]));
  writeFileSync(join(dir, "comments.json"), JSON.stringify([comment]));
  const script = `#!/bin/sh
case "$1 $2" in
  '--version ') echo 'gh version 2.23.0' ;;
  'auth status') ;;
  'issue list') echo '[]' ;;
  'pr list') cat '${dir}/pulls.json' ;;
  'pr diff') printf 'diff --git a/notes.txt b/notes.txt\\n--- a/notes.txt\\n+++ b/notes.txt\\n@@ -0,0 +1 @@\\n+noted\\n' ;;
  'api /search/issues'*) echo 1 ;;
  api*) cat '${dir}/comments.json' ;;
esac
`;
  writeFileSync(join(dir, "gh"), script);
  chmodSync(join(dir, "gh"), 0o755);
}

function transcript(home, cwd, id, question, answer) {
  const dir = join(home, ".claude", "projects", cwd.replace(/[^A-Za-z0-9]/g, "-"));
  mkdirSync(dir, { recursive: true });
  const at = "2026-01-01T00:01:00Z";
  const lines = [
    { type: "user", uuid: `${id}-u`, timestamp: at, cwd, sessionId: id, message: { role: "user", content: question } },
    { type: "assistant", uuid: `${id}-a`, timestamp: at, cwd, sessionId: id, message: { role: "assistant", content: [{ type: "text", text: answer }] } },
  ];
  writeFileSync(join(dir, `${id}.jsonl`), lines.map((l) => JSON.stringify(l)).join("\n") + "\n");
}

test("every name of the hostile names table shows isolated and marked, in text and accessible names", { timeout: 300000 }, async () => {
  const ghDir = mkdtempSync(join(tmpdir(), "tolvex-flow-gh-"));
  await withWorkbench({ name: "hostile-names", pathPrefix: ghDir }, async (bench) => {
    const { page } = bench;
    const hostile = makeHostileRepo(bench.root, { names: true });
    const table = hostile.names.table;
    const of = (where) => table.filter(([w]) => w === where).map(([, name]) => name);
    standInGh(ghDir, of);
    const [branch] = of("branch");
    const [author] = of("author");
    const [title] = of("session");
    const [answer] = of("answer");
    const repo = hostile.workspace;
    const gitIn = (...args) => execFileSync("git", args, { cwd: repo, env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1" } });
    gitIn("remote", "set-url", "origin", "https://github.com/org/hostile.git");
    // A second remote and the current branch's upstream on it, both named
    // with an override: "0 ahead, 0 behind orig\u202Enip/fe\u202Eat" would read
    // "0 ahead, 0 behind origtaef/pin".
    const remoteName = "orig\u202Enip";
    const upstreamBranch = "fe\u202Eat";
    const upstream = `${remoteName}/${upstreamBranch}`;
    const upstreamRepo = join(bench.root, "upstream.git");
    execFileSync("git", ["init", "-q", "--bare", upstreamRepo]);
    gitIn("remote", "add", remoteName, upstreamRepo);
    gitIn("update-ref", `refs/remotes/${upstream}`, "HEAD");
    gitIn("branch", `--set-upstream-to=${upstream}`);
    // A remote named with the real one's text form, so the two read alike
    // in a field; the push goes to the one chosen.
    const decoyName = shown(remoteName);
    const decoyRepo = join(bench.root, "decoy.git");
    execFileSync("git", ["init", "-q", "--bare", decoyRepo]);
    gitIn("remote", "add", decoyName, decoyRepo);
    gitIn("update-ref", `refs/remotes/${decoyName}/main`, "HEAD");
    const headsOf = (bare) => execFileSync("git", ["--git-dir", bare, "for-each-ref", "--format=%(refname)", "refs/heads"], { encoding: "utf8" });
    transcript(bench.home, repo, "11111111-2222-4333-8444-555555555555", title, answer);
    // A first message of two lines, as a Kanban card's conversation starts.
    transcript(bench.home, repo, "11111111-2222-4333-8444-666666666666", "Plan the release\nand\tthe notes", "Planned.");
    const seen = new Set();
    // The page as it stands says no raw character anywhere.
    const holdsNoRaw = async (view) => {
      const said = await page.evaluate(everythingSaid);
      const raw = said.filter((text) => RAW.test(text ?? ""));
      assert.deepEqual(raw.map((text) => shown(text).slice(0, 120)), [], `${view}: a character acts raw`);
    };

    await addWorkspace(page, repo, "repo");
    const nav = page.getByRole("navigation", { name: "Workspaces" });

    // Home's git card: "Branch feat<U+202E>gnp.exe", never "Branch feat.exe…".
    const homeGit = page.locator("[aria-labelledby=home-git]");
    await page.waitForFunction((text) => document.querySelector("[aria-labelledby=home-git]")?.textContent?.includes(text), `Branch ${shown(branch)}`);
    assert.equal(await homeGit.locator("bdi .bidi-mark[data-bidi='U+202E']").count(), 1);
    seen.add(branch);
    // Recent sessions: the title another party's text made.
    const recent = page.getByRole("region", { name: "Recent sessions" });
    const session = recent.getByRole("button", { name: new RegExp(shown(title).replace(/[.*+?^${}()|[\]\\<>]/g, "\\$&").replace(/<U\\\+202E\\>/, " ?<U\\+202E> ?")) });
    await session.waitFor();
    seen.add(title);
    await holdsNoRaw("home");
    // A title's line break and tab read as spaces, never as marks.
    await recent.getByRole("button", { name: /^Plan the release and the notes/ }).waitFor();
    assert.doesNotMatch((await page.evaluate(everythingSaid)).join("\n"), /<U\+000[9AD]>/);
    await bench.screenshot("home-marked");

    // Two folders that read "project" alike: two rows that do not.
    for (const folder of hostile.names.folders) {
      const name = folder.split("/").pop();
      await addWorkspace(page, folder, shown(name));
      seen.add(name);
    }
    assert.notEqual(shown(of("folder")[0]), shown(of("folder")[1]));
    await nav.getByRole("button", { name: "pro<U+200B>ject", exact: true }).waitFor();
    await nav.getByRole("button", { name: "project", exact: true }).waitFor();
    await holdsNoRaw("sidebar");
    await bench.screenshot("sidebar-two-projects");

    // A worktree on a branch with an override: the worktree list marks it.
    await nav.getByRole("button", { name: "repo", exact: true }).click();
    await nav.getByRole("button", { name: "Actions for repo" }).click();
    await page.getByRole("menuitem", { name: "New worktree" }).click();
    const wt = page.getByRole("dialog", { name: /New worktree/ });
    const wtBranch = "wt-\u202egnp.exe";
    await wt.getByRole("textbox", { name: "Branch", exact: true }).fill(wtBranch);
    await wt.getByRole("button", { name: "Create" }).click();
    const created = page.getByRole("dialog", { name: "Worktree created" });
    await created.waitFor({ timeout: 60000 });
    await created.getByRole("button", { name: "Close" }).first().click();
    await nav.getByRole("button", { name: "repo", exact: true }).click();
    const worktrees = page.locator("[aria-labelledby=home-worktrees]");
    await worktrees.locator("bdi", { hasText: shown(wtBranch) }).first().waitFor();
    await holdsNoRaw("worktrees");
    await bench.screenshot("worktrees-marked");
    // The worktree's own Home: the field with its branch holds it marked,
    // as no direction control can act in it.
    await worktrees.locator(".worktree-row .link-button").first().click();
    const field = page.getByRole("form", { name: "Rename the branch" }).getByRole("textbox", { name: "Branch of this worktree" });
    await page.waitForFunction((want) => [...document.querySelectorAll("input")].some((i) => i.value === want), shown(wtBranch));
    await valueBecomes(field, shown(wtBranch));
    await bench.screenshot("worktree-branch-field");
    await nav.getByRole("button", { name: "repo", exact: true }).click();

    // The file tree and the editor's tabs.
    await page.getByRole("tablist", { name: "repo" }).getByRole("tab", { name: "Files" }).click();
    const tree = page.getByRole("tree", { name: "Files" });
    for (const file of of("file")) {
      await tree.getByRole("treeitem", { name: new RegExp("^" + shown(file).replace(/[.*+?^${}()|[\]\\]/g, "\\$&")) }).first().waitFor();
      seen.add(file);
    }
    const bell = of("file").find((f) => f.includes("\u0007"));
    await tree.getByRole("treeitem", { name: new RegExp("^" + shown(bell).replace(/[.*+?^${}()|[\]\\]/g, "\\$&")) }).first().click();
    await page.getByRole("tablist", { name: "Open files" }).getByRole("tab", { name: loose(bell) }).waitFor();
    await holdsNoRaw("files");
    await bench.screenshot("files-marked");

    // The Git tab's branch menu: its button and its rows' actions by name.
    await page.getByRole("tablist", { name: "repo" }).getByRole("tab", { name: "Git", exact: true }).click();
    await page.getByRole("button", { name: `Branch: ${shown(branch)}` }).first().click();
    await page.getByRole("list", { name: "Local branches" }).getByRole("button", { name: `Actions for ${shown(wtBranch)}`, exact: true }).waitFor();
    await holdsNoRaw("branch menu");
    await bench.screenshot("branch-menu-marked");
    await page.keyboard.press("Escape");

    // The remote bar: the upstream marked, and kept apart from the counts.
    const remoteBar = page.getByRole("toolbar", { name: "Remote" });
    const counts = remoteBar.getByText(/ahead, .* behind/);
    await becomes(() => counts.textContent(), `0 ahead, 0 behind ${shown(upstream)}`, "the remote bar");
    assert.equal(await counts.locator("bdi .bidi-mark[data-bidi='U+202E']").count(), 2);
    await holdsNoRaw("remote bar");
    // The Push dialog's target: the remote and its branch as the rule shows
    // them, in the fields and in their suggestions.
    const mark = page.locator(".bidi-mark[data-bidi='U+202E']");
    await remoteBar.getByRole("button", { name: "Push", exact: true }).click();
    const push = page.getByRole("dialog", { name: "Push" });
    const remoteField = push.getByRole("combobox", { name: "Remote", exact: true });
    const branchField = push.getByRole("combobox", { name: "Remote branch" });
    await valueBecomes(remoteField, shown(remoteName));
    await valueBecomes(branchField, shown(upstreamBranch));
    await remoteField.fill("");
    // Each suggestion reads as the field holds it once chosen; the real
    // remote's override is a mark set apart, as everywhere on the page,
    // while the decoy's is only its text.
    const remotes = push.getByRole("listbox", { name: "Remote", exact: true });
    const offered = remotes.getByRole("option", { name: shown(remoteName), exact: true });
    await becomes(() => offered.count(), 2, "both remotes offered");
    const realOption = offered.filter({ has: mark });
    const decoyOption = offered.filter({ hasNot: mark });
    assert.equal(await realOption.count(), 1, "the real remote's override shows as a mark");
    assert.equal(await decoyOption.count(), 1, "the decoy's text shows as text");
    await holdsNoRaw("push dialog");
    await bench.screenshot("push-target-marked");
    // Chosen from the list, the marked name stands for the remote itself: the
    // commits to push are read from it (none: the upstream is HEAD).
    await realOption.click();
    await valueBecomes(remoteField, shown(remoteName));
    await push.getByRole("region", { name: "Commits to push" }).getByText("Nothing to push", { exact: false }).waitFor();
    // The remote's branch from its suggestions, marked the same way.
    await branchField.fill("");
    const branchOption = push.getByRole("listbox", { name: "Remote branch" }).getByRole("option", { name: shown(upstreamBranch), exact: true });
    await branchOption.locator(mark).waitFor();
    await holdsNoRaw("push dialog's branches");
    await bench.screenshot("push-branches-marked");
    await branchOption.click();
    await valueBecomes(branchField, shown(upstreamBranch));
    // The push goes to the raw names: the real remote gets the branch with
    // its override, the decoy nothing.
    await push.getByRole("button", { name: "Push", exact: true }).click();
    await push.waitFor({ state: "detached", timeout: 60000 });
    await page.getByText("Pushed.", { exact: true }).waitFor();
    assert.equal(headsOf(upstreamRepo), `refs/heads/${upstreamBranch}\n`);
    assert.equal(headsOf(decoyRepo), "");

    // History: the author in the row and in the commit's details.
    await page.getByRole("tab", { name: "History" }).click();
    const commits = page.getByRole("list", { name: "Commits" });
    await commits.locator(".history-author bdi", { hasText: shown(author) }).first().waitFor();
    await commits.getByRole("listitem", { name: "files with odd names" }).getByRole("button").click();
    await page.getByRole("region", { name: "Commit details" }).locator("bdi", { hasText: shown(author) }).first().waitFor();
    seen.add(author);
    await holdsNoRaw("history");
    await bench.screenshot("history-author-marked");

    // The agent's answer: its direction marks and invisible characters shown.
    await page.getByRole("tablist", { name: "repo" }).getByRole("tab", { name: "Home" }).click();
    await session.click();
    const log = page.getByRole("log").first();
    await log.locator(".bidi-mark[data-bidi='U+200F']").first().waitFor();
    assert.equal(await log.locator(".bidi-mark[data-bidi='U+200B']").count() >= 1, true);
    assert.match(await log.innerText(), /Ship rlm ?<U\+200F> ?-1\.0 ?<U\+200F> ?-2 and pro ?<U\+200B> ?ject today\./);
    seen.add(answer);
    await holdsNoRaw("conversation");
    await bench.screenshot("answer-marked");

    // GitHub: the pull request's row, its details, body, comment and people.
    await page.getByRole("tablist", { name: "repo" }).getByRole("tab", { name: "Git", exact: true }).click();
    await page.getByRole("tab", { name: "GitHub" }).click();
    const pulls = page.getByRole("list", { name: "Pull requests" });
    const pullRow = pulls.getByRole("listitem", { name: `#7 ${shown(of("pull-title")[0])}` });
    await pullRow.waitFor({ timeout: 60000 });
    assert.match(await pullRow.innerText(), new RegExp(shown(of("reviewer")[0]).replace(/[.*+?^${}()|[\]\\<>]/g, "\\$&")));
    await holdsNoRaw("pull requests");
    await bench.screenshot("github-list-marked");
    await pullRow.getByRole("button").click();
    const pr = page.getByRole("region", { name: "Pull request #7" });
    await pr.getByRole("list", { name: "Comments" }).getByText(shown(of("comment")[0])).waitFor();
    assert.equal(await pr.locator(".gh-body").innerText(), shown(of("pull-body")[0]).replace(/<U\+000A>/g, "\n"));
    await holdsNoRaw("pull request");
    await bench.screenshot("github-pull-marked");
    for (const where of ["pull-title", "reviewer", "pull-body", "comment"]) seen.add(of(where)[0]);

    // The whole table was met.
    assert.deepEqual(table.map(([, name]) => name).filter((name) => !seen.has(name)), []);
    assert.deepEqual(bench.errors, []);
  });
  rmSync(ghDir, { recursive: true, force: true });
});
