// Settings → Agents with a Codex program path stored that names nothing and a
// Claude program stored as a bare name no folder of the search path holds, in
// the browser against the real daemon, in English and Chinese: "Detect again"
// says each stored program is missing rather than reporting the copy on the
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
    notFound: "The claude program set in Settings → Agents is not found on the search path (PATH): claude-nowhere",
  },
  "zh-CN": {
    settings: "设置",
    agents: "代理",
    table: "已发现的代理",
    detect: "重新检测",
    missing: "“设置 → 代理”中为 codex 设置的程序不存在：/nonexistent/codex",
    notFound: "在搜索路径（PATH）中找不到“设置 → 代理”中为 claude 设置的程序：claude-nowhere",
  },
};

for (const [language, words] of Object.entries(TEXTS)) {
  test(`stored agent programs that name nothing are reported missing (${language})`, { timeout: 180000 }, () =>
    withWorkbench({ name: `settings-agents-detect-${language}`, language, settings: { codexBin: "/nonexistent/codex", claudeBin: "claude-nowhere" } }, async (bench) => {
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
      // Claude's bare name is looked up on the search path, not taken for
      // the "claude" found there.
      const claude = table.getByRole("row").filter({ has: page.getByRole("rowheader", { name: "Claude" }) });
      await claude.getByRole("cell", { name: words.notFound }).waitFor({ timeout: 60000 });
      await codex.scrollIntoViewIfNeeded();
      await bench.screenshot("agent-programs-missing");
      const engines = await bench.rpc.call("detect_engines");
      for (const engine of ["codex", "claude"]) {
        const status = engines.find((e) => e.engineType === engine);
        assert.equal(status.installed, false, engine);
        assert.equal(status.binPath ?? null, null, engine);
      }
      assert.deepEqual(bench.errors, []);
    }),
  );
}
