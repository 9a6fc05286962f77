// What the git flows share: git run as the test's own user, and the way into
// a workspace's Git tab.
import { execFileSync } from "node:child_process";
import { test } from "node:test";
import { withWorkbench } from "./support.mjs";

export const git = (cwd, ...args) =>
  execFileSync("git", args, {
    cwd,
    encoding: "utf8",
    env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1", HOME: cwd, GIT_AUTHOR_NAME: "Flow", GIT_AUTHOR_EMAIL: "flow@example.com", GIT_COMMITTER_NAME: "Flow", GIT_COMMITTER_EMAIL: "flow@example.com" },
  });

// Registers the repository as a workspace and opens its Git tab.
export async function openGitTab(bench, repo, name) {
  const { page } = bench;
  await page.getByRole("navigation", { name: "Workspaces" }).waitFor();
  await bench.rpc.call("add_workspace", { path: repo });
  await page.reload();
  await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
  await page.getByRole("navigation", { name: "Workspaces" }).getByRole("button", { name, exact: true }).click();
  await page.getByRole("tablist", { name }).getByRole("tab", { name: "Git" }).click();
}

// One flow against its own workbench: a screenshot "failure" when it fails,
// the workbench closed whatever happens.
export function flowTest(title, name, body) {
  test(title, { timeout: 240000 }, () => withWorkbench({ name }, body));
}
