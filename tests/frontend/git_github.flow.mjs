// GitHub in the browser against the real daemon, through a recording gh:
// gh not logged in is said as such; then the pull-request workflow creates a
// pull request that the list shows, and its files and comments open.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startWorkbench } from "./support.mjs";

const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_AUTHOR_NAME: "Flow", GIT_AUTHOR_EMAIL: "flow@example.com", GIT_COMMITTER_NAME: "Flow", GIT_COMMITTER_EMAIL: "flow@example.com" };
const git = (cwd, ...args) => execFileSync("git", args, { cwd, encoding: "utf8", env: { ...env, HOME: cwd } });

// gh as the C++ tests stand it in: it logs each call and answers as gh prints.
function recordingGh(dir) {
  const log = join(dir, "gh.log");
  const script = `#!/bin/sh
printf '%s|' "$@" >> '${log}'; echo >> '${log}'
if [ -e '${dir}/logged-out' ]; then echo 'You are not logged into any GitHub hosts. To log in, run: gh auth login' >&2; exit 1; fi
case "$1 $2" in
  '--version ') echo 'gh version 2.23.0' ;;
  'auth status') ;;
  'issue list') echo '[{"number":1,"title":"Login fails on Safari","url":"https://github.com/org/r/issues/1","updatedAt":"2026-01-02T10:00:00Z"}]' ;;
  'pr list') cat '${dir}/list.json' 2>/dev/null || echo '[]' ;;
  'pr create') echo 'https://github.com/org/r/pull/5'
    echo '[{"number":5,"title":"Add login","url":"https://github.com/org/r/pull/5","state":"OPEN","headRefName":"feat","baseRefName":"main","headRepositoryOwner":{"login":"me"},"updatedAt":"t1","createdAt":"t0","body":"b","isDraft":false,"author":{"login":"me"}}]' > '${dir}/list.json' ;;
  'pr diff') printf 'diff --git a/login.txt b/login.txt\\nnew file mode 100644\\n--- /dev/null\\n+++ b/login.txt\\n@@ -0,0 +1 @@\\n+the login page\\n' ;;
  'pr comment') ;;
  'api /search/issues'*) echo 1 ;;
  api*) echo '[{"id":9,"body":"Looks good to me.","createdAt":"2026-01-03","url":"u","author":{"login":"reviewer"}}]' ;;
esac
`;
  writeFileSync(join(dir, "gh"), script);
  chmodSync(join(dir, "gh"), 0o755);
  return log;
}

test("GitHub issues and pull requests, and a pull request made through the workflow", { timeout: 240000 }, async () => {
  const ghDir = mkdtempSync(join(tmpdir(), "tolvex-flow-gh-"));
  const log = recordingGh(ghDir);
  writeFileSync(join(ghDir, "logged-out"), "");
  const bench = await startWorkbench({ name: "git-github", pathPrefix: ghDir });
  const { page } = bench;
  try {
    // A fork (origin) and an upstream, both bare, behind GitHub addresses.
    const repo = join(bench.root, "epsilon");
    mkdirSync(repo);
    git(repo, "init", "-q", "-b", "main");
    writeFileSync(join(repo, "a.txt"), "one\n");
    git(repo, "add", ".");
    git(repo, "commit", "-q", "-m", "base");
    for (const bare of ["fork.git", "upstream.git"]) {
      git(bench.root, "init", "-q", "--bare", "-b", "main", bare);
      git(repo, "push", "-q", join(bench.root, bare), "main");
    }
    git(repo, "remote", "add", "origin", "https://github.com/me/r.git");
    git(repo, "remote", "add", "upstream", "https://github.com/org/r.git");
    git(repo, "config", `url.${join(bench.root, "fork.git")}.insteadOf`, "https://github.com/me/r.git");
    git(repo, "config", `url.${join(bench.root, "upstream.git")}.insteadOf`, "https://github.com/org/r.git");
    git(repo, "fetch", "-q", "origin");
    git(repo, "branch", "-q", "-u", "origin/main", "main");
    git(repo, "checkout", "-q", "-b", "feat");
    writeFileSync(join(repo, "login.txt"), "the login page\n");
    git(repo, "add", ".");
    git(repo, "commit", "-q", "-m", "Add login");

    await page.getByRole("navigation", { name: "Workspaces" }).waitFor();
    await bench.rpc.call("add_workspace", { path: repo });
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    await page.getByRole("navigation", { name: "Workspaces" }).getByRole("button", { name: "epsilon", exact: true }).click();
    await page.getByRole("tablist", { name: "epsilon" }).getByRole("tab", { name: "Git" }).click();
    await page.getByRole("tab", { name: "GitHub" }).click();

    // Not logged in: said so, not an empty list.
    await page.getByRole("alert").getByText(/not logged in. Run “gh auth login”/).waitFor();
    assert.equal(await page.getByRole("list", { name: "Pull requests" }).count(), 0);
    await bench.screenshot("logged-out");

    rmSync(join(ghDir, "logged-out"));
    await page.getByRole("button", { name: "Refresh", exact: true }).last().click();
    await page.getByText("No open pull requests.").waitFor();
    await page.getByRole("button", { name: /^Issues/ }).click();
    await page.getByRole("list", { name: "Issues" }).getByRole("listitem", { name: "#1 Login fails on Safari" }).waitFor();
    await page.getByRole("button", { name: /^Pull requests/ }).click();

    // The workflow: its defaults, then the four steps.
    await page.getByRole("button", { name: "New pull request" }).click();
    const flow = page.getByRole("dialog", { name: "Create a pull request" });
    const title = flow.getByRole("textbox", { name: "Title" });
    await title.waitFor();
    await page.waitForFunction(() => {
      const input = [...document.querySelectorAll("input")].find((i) => i.closest("label")?.textContent?.startsWith("Head branch"));
      return input && input.value === "feat";
    });
    await title.fill("Add login");
    await bench.screenshot("workflow-defaults");
    await flow.getByRole("button", { name: "Create pull request" }).click();
    await flow.getByText("Pull request #5 created.").waitFor({ timeout: 60000 });
    await bench.screenshot("workflow-done");
    assert.equal(git(repo, "--git-dir", join(bench.root, "fork.git"), "rev-parse", "feat").trim(), git(repo, "rev-parse", "HEAD").trim());
    assert.match(readFileSync(log, "utf8"), /pr\|create\|/);
    await flow.getByRole("button", { name: "Close" }).click();
    await flow.waitFor({ state: "detached" });

    // Listed, and its files and comments open.
    const pulls = page.getByRole("list", { name: "Pull requests" });
    await pulls.getByRole("listitem", { name: "#5 Add login" }).getByRole("button").click();
    const pr = page.getByRole("region", { name: "Pull request #5" });
    await pr.getByRole("list", { name: "Files" }).getByRole("listitem", { name: "login.txt" }).waitFor();
    await pr.getByRole("region", { name: "Diff of login.txt" }).getByText("the login page").waitFor();
    await pr.getByRole("list", { name: "Comments" }).getByText("Looks good to me.").waitFor();
    await bench.screenshot("pull-request");
    assert.deepEqual(bench.errors, []);
  } catch (error) {
    await bench.screenshot("failure", { accessible: false }).catch(() => {});
    throw error;
  } finally {
    await bench.close();
    if (existsSync(ghDir)) rmSync(ghDir, { recursive: true, force: true });
  }
});
