// Settings → Agents with a Codex program path stored that names nothing, in
// the browser against the real daemon, in English and Chinese: "Detect again"
// says the stored path is missing rather than reporting the copy on the
// search path as installed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withWorkbench } from "./support.mjs";

const TEXTS = {
  "en-US": {
    settings: "Settings",
    agents: "Agents",
    table: "Agents found",
    detect: "Detect again",
    missing: "The codex program set in Settings → Agents does not exist: /nonexistent/codex",
  },
  "zh-CN": {
    settings: "设置",
    agents: "代理",
    table: "已发现的代理",
    detect: "重新检测",
    missing: "“设置 → 代理”中为 codex 设置的程序不存在：/nonexistent/codex",
  },
};

for (const [language, words] of Object.entries(TEXTS)) {
  test(`a stored Codex path that names nothing is reported missing (${language})`, { timeout: 180000 }, () =>
    withWorkbench({ name: `settings-agents-detect-${language}`, language, settings: { codexBin: "/nonexistent/codex" } }, async (bench) => {
      const { page } = bench;
      await page.getByRole("button", { name: words.settings, exact: true }).click();
      const dialog = page.getByRole("dialog", { name: words.settings });
      await dialog.getByRole("navigation", { name: words.settings }).getByRole("button", { name: words.agents, exact: true }).click();
      const table = dialog.getByRole("table", { name: words.table });
      const codex = table.getByRole("row").filter({ has: page.getByRole("rowheader", { name: "Codex" }) });
      await codex.waitFor({ timeout: 60000 });
      await dialog.getByRole("button", { name: words.detect, disabled: false }).click();
      // The new detection has answered once the button is offered again.
      await dialog.getByRole("button", { name: words.detect, disabled: true }).waitFor({ state: "detached", timeout: 60000 });
      await codex.getByRole("cell", { name: words.missing }).waitFor({ timeout: 60000 });
      // Claude's stored path is the pinned program: found as before.
      const claude = table.getByRole("row").filter({ has: page.getByRole("rowheader", { name: "Claude" }) });
      await claude.waitFor();
      await codex.scrollIntoViewIfNeeded();
      await bench.screenshot("codex-path-missing");
      const engines = await bench.rpc.call("detect_engines");
      const status = engines.find((e) => e.engineType === "codex");
      assert.equal(status.installed, false);
      assert.equal(status.binPath ?? null, null);
      assert.deepEqual(bench.errors, []);
    }),
  );
}
