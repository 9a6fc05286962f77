// The CLI installer from the settings, against the real daemon and an npm of
// our own (nothing is installed anywhere): its plan, a run with its progress
// on the page, then a failing run with its message.
import { test } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { withWorkbench, writeLoginProfile } from "./support.mjs";

// `npm install` prints a few lines and exits as the status file says.
const FAKE_NPM = `#!/bin/sh
case "$1" in
  --version) echo 10.2.0 ;;
  config) echo "$FAKE_NPM_PREFIX" ;;
  install)
    echo "resolving @openai/codex"
    echo "added 1 package"
    [ "$(cat "$FAKE_NPM_STATUS")" = 0 ] || { echo "no space left" >&2; exit 1; } ;;
esac
`;

test("a person plans and runs the agent installer and sees its progress", { timeout: 180000 }, async () => {
  let statusFile = "";
  await withWorkbench({
    name: "settings-installer",
    prepare: ({ root, home }) => {
      const bin = join(root, "fake-bin");
      mkdirSync(bin, { recursive: true });
      writeFileSync(join(bin, "npm"), FAKE_NPM);
      chmodSync(join(bin, "npm"), 0o755);
      statusFile = join(root, "npm-status");
      writeFileSync(statusFile, "0");
      // The daemon takes PATH from a login shell, which reads the profile.
      writeLoginProfile(home, [bin]);
      return {
        FAKE_NPM_PREFIX: root,
        FAKE_NPM_STATUS: statusFile,
        NPM_CONFIG_PREFIX: join(root, "npm-prefix"),
        npm_config_offline: "true",
      };
    },
  }, async (bench) => {
    const { page } = bench;
    await page.getByRole("button", { name: "Settings" }).click();
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Agents" }).click();
    // What was found on this machine, from the daemon.
    await dialog.getByRole("table", { name: "Agents found" }).getByRole("rowheader", { name: "Codex" }).waitFor({ timeout: 60000 });

    await dialog.getByRole("combobox", { name: "Program to install" }).selectOption("codex");
    await dialog.getByRole("button", { name: "Show the plan" }).click();
    const plan = dialog.getByRole("region", { name: "Plan" });
    await plan.getByText("npm install -g @openai/codex@latest", { exact: true }).first().waitFor();
    await plan.scrollIntoViewIfNeeded();
    await bench.screenshot("plan");

    await dialog.getByRole("button", { name: "Run the installer" }).click();
    const result = dialog.getByRole("region", { name: "Result" });
    await result.getByText("Done", { exact: true }).waitFor({ timeout: 60000 });
    const log = dialog.getByRole("log", { name: "Installer progress" });
    await log.getByText("[started]", { exact: false }).waitFor();
    await log.getByText("added 1 package", { exact: false }).first().waitFor();
    await log.getByText("[finished]", { exact: false }).waitFor();
    await result.getByText("added 1 package").waitFor();
    await log.scrollIntoViewIfNeeded();
    await bench.screenshot("installed");

    writeFileSync(statusFile, "1");
    await dialog.getByRole("button", { name: "Run the installer" }).click();
    await result.getByText("Failed", { exact: true }).waitFor({ timeout: 60000 });
    await result.getByText("CLI installer exited with a non-zero status.", { exact: false }).waitFor();
    await log.getByText("[error]", { exact: false }).waitFor();
    await bench.screenshot("failed");
    assert.deepEqual(bench.errors, []);
  });
});
