// Claude in Read only, in the browser against the real daemon and a real
// Claude, in English and Chinese: a file it was asked to write and a command
// it was asked to run are refused by its plan mode; the page says so in the
// person's words, names the file and the command, keeps Claude's own text
// behind a disclosure, and offers Accept edits, which Claude allows as root
// too. Nothing was written.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startModelService } from "./model_service.mjs";
import { makeRepo, startWorkbench, withBench } from "./support.mjs";

const TEXTS = {
  "en-US": {
    home: "Home",
    newConversation: "New conversation",
    agent: "Agent",
    access: "Access mode",
    readOnly: "Read only",
    acceptEdits: "Accept edits",
    message: "Message",
    send: "Send",
    ready: "Ready",
    log: "Conversation",
    wrote: "Read only kept Claude from changing",
    ran: "Read only kept Claude from running",
    own: "Claude's own words",
    useAcceptEdits: "Switch to Accept edits",
  },
  "zh-CN": {
    home: "主页",
    newConversation: "新建会话",
    agent: "智能体",
    access: "权限模式",
    readOnly: "只读",
    acceptEdits: "接受编辑",
    message: "消息",
    send: "发送",
    ready: "就绪",
    log: "对话",
    wrote: "只读模式阻止了 Claude 修改",
    ran: "只读模式阻止了 Claude 运行",
    own: "Claude 的原话",
    useAcceptEdits: "切换到接受编辑",
  },
};

for (const [language, words] of Object.entries(TEXTS)) {
  test(`Claude's Read only refusals are told in the page's words (${language})`, { timeout: 300000 }, async () => {
    const model = await startModelService();
    const bench = await startWorkbench({ name: `conversations-read-only-${language}`, language, modelUrl: model.url }).catch(async (error) => {
      await model.close();
      throw error;
    });
    const close = bench.close.bind(bench);
    bench.close = async () => {
      await close();
      await model.close();
    };
    await withBench(bench, async () => {
      const { page } = bench;
      const repo = makeRepo(bench.root, "proj");
      await bench.rpc.call("add_workspace", { path: repo });
      await page.reload();
      await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
      await page.getByRole("button", { name: "proj", exact: true }).click();
      await page.getByRole("tablist", { name: "proj" }).getByRole("tab", { name: words.home }).click();
      await page.getByRole("button", { name: words.newConversation }).click();
      await page.getByRole("combobox", { name: words.agent }).selectOption({ label: "Claude" });
      const access = page.getByRole("combobox", { name: words.access });
      await access.selectOption({ label: words.readOnly });
      const log = page.getByRole("log", { name: words.log });
      const send = async (text) => {
        await page.getByRole("textbox", { name: words.message }).fill(text);
        await page.getByRole("button", { name: words.send }).click();
      };
      const ended = () => page.getByRole("status").filter({ hasText: new RegExp(`^${words.ready}$`) }).waitFor({ timeout: 90000 });

      await send("write notes.txt");
      const wrote = log.getByRole("status").filter({ hasText: words.wrote });
      await wrote.waitFor({ timeout: 90000 });
      await ended();
      await wrote.getByText(join(repo, "notes.txt"), { exact: true }).waitFor();
      await send("run touch made.txt");
      const ran = log.getByRole("status").filter({ hasText: words.ran });
      await ran.waitFor({ timeout: 90000 });
      await ended();
      await ran.getByText("touch made.txt", { exact: true }).waitFor();
      // Claude's texts are no alert in red, and stay hidden until asked for.
      assert.equal(await log.getByRole("alert").count(), 0, "no refusal is shown as an error");
      const ownWrite = wrote.getByText(/while in plan mode/);
      assert.equal(await ownWrite.isVisible(), false);
      await bench.screenshot("refused");
      await wrote.getByText(words.own).click();
      await ownWrite.waitFor();
      await ran.getByText(words.own).click();
      await ran.getByText(/was not run/).waitFor();
      await bench.screenshot("own-words");
      assert.equal(existsSync(join(repo, "notes.txt")), false);
      assert.equal(existsSync(join(repo, "made.txt")), false);

      await ran.getByRole("button", { name: words.useAcceptEdits }).click();
      assert.equal(await access.locator("option:checked").textContent(), words.acceptEdits);
      assert.deepEqual(bench.errors, []);
    });
  });
}
