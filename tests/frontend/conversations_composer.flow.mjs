// The composer's pickers in the browser against the real daemon: "/" offers
// the workspace's skills, "@" its files, a file dropped from the tree is named
// the same way, and the model field offers the engine's models while a typed
// model goes to the agent as typed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { newConversation, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { valueBecomes, withBench } from "./support.mjs";

test("the composer picks skills, files and models", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("conversations-composer"), async (bench) => {
    const { page, repo } = bench;
    mkdirSync(join(repo, "src"), { recursive: true });
    mkdirSync(join(repo, "docs"), { recursive: true });
    mkdirSync(join(repo, ".claude/skills/review-code"), { recursive: true });
    writeFileSync(join(repo, "src/main.ts"), "export {};\n");
    writeFileSync(join(repo, "docs/plan notes.md"), "# plan\n");
    writeFileSync(join(repo, ".claude/skills/review-code/SKILL.md"), "---\ndescription: Reviews the change\n---\nReview it.\n");

    const log = await newConversation(page, "Claude");
    const box = page.getByRole("textbox", { name: "Message" });
    await box.click();

    // Notices stand above the composer, clear of its Send button.
    const send = await page.getByRole("button", { name: "Send" }).boundingBox();
    await page.waitForFunction((top) => {
      const notices = document.querySelector("section.notices");
      return notices && window.innerHeight - parseFloat(getComputedStyle(notices).bottom) <= top;
    }, send.y);

    // "/" at the start lists the skills; Enter takes the active one.
    await box.pressSequentially("/revi");
    const resources = page.getByRole("listbox", { name: "Commands, prompts and skills" });
    await resources.getByRole("option", { name: /\/review-code/ }).waitFor();
    await bench.screenshot("slash");
    await box.press("Enter");
    await resources.waitFor({ state: "detached" });
    await valueBecomes(box, "/review-code ");

    // "@" lists the files; the arrow keys move, Tab takes.
    await box.pressSequentially("see @");
    const files = page.getByRole("listbox", { name: "Workspace files" });
    await files.getByRole("option", { name: /src\/main\.ts/ }).waitFor();
    await box.pressSequentially("ma");
    await files.getByRole("option", { name: /docs\/plan notes\.md/ }).waitFor({ state: "detached" });
    const only = files.getByRole("option", { name: /src\/main\.ts/ });
    assert.equal(await only.getAttribute("aria-selected"), "true");
    await bench.screenshot("at");
    await box.press("Tab");
    await files.waitFor({ state: "detached" });
    await valueBecomes(box, "/review-code see @src/main.ts ");

    // Escape closes the list and leaves the text alone.
    await box.pressSequentially("@do");
    await files.getByRole("option", { name: /plan notes/ }).waitFor();
    await box.press("Escape");
    await files.waitFor({ state: "detached" });
    await box.press("Backspace");
    await box.press("Backspace");
    await box.press("Backspace");

    // A file dragged from the tree of this workspace is named like a pick; a
    // drop from another workspace's tree is left to the browser.
    const [workspace] = (await bench.rpc.call("list_workspaces", {})).filter((w) => w.path === repo);
    const drop = (workspaceId, path) =>
      box.evaluate(
        (el, { workspaceId, path }) => {
          const data = new DataTransfer();
          data.setData("application/x-tolvex-path", JSON.stringify({ workspaceId, path }));
          data.setData("text/plain", path);
          el.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
        },
        { workspaceId, path },
      );
    await drop(workspace.id, "docs/plan notes.md");
    await page.waitForFunction(() => document.querySelector("textarea")?.value.includes('@"docs/plan notes.md"'));
    await valueBecomes(box, '/review-code see @src/main.ts @"docs/plan notes.md" ');
    await drop("another-workspace", "src/other.ts");
    assert.equal((await box.inputValue()).includes("other.ts"), false);
    await bench.screenshot("dropped");
    await box.fill("");

    // The model field offers the engine's models (Claude lists none unless
    // configured, Gemini its catalog) and keeps a typed one.
    const modelBox = page.getByRole("combobox", { name: "Model" });
    const models = page.getByRole("listbox", { name: "Models" });
    await modelBox.click();
    await page.getByText("The agent lists no models; type a model's name.").waitFor();
    await box.click();
    await page.getByRole("combobox", { name: "Agent" }).selectOption({ label: "Gemini" });
    await modelBox.click();
    await models.getByRole("option", { name: /Gemini 2\.5 Pro/ }).waitFor();
    await bench.screenshot("models");
    await modelBox.press("ArrowDown");
    await modelBox.press("Enter");
    await models.waitFor({ state: "detached" });
    await valueBecomes(modelBox, "gemini-2.5-flash");
    await page.getByRole("combobox", { name: "Agent" }).selectOption({ label: "Claude" });
    await modelBox.fill("loopback-custom-model");
    await box.click();
    await valueBecomes(modelBox, "loopback-custom-model");
    await box.fill("say Typed model answered.");
    await page.getByRole("button", { name: "Send" }).click();
    await log.getByText("Typed model answered.").waitFor({ timeout: 90000 });
    await turnEnded(page);
    assert.ok(bench.model.requests.some((r) => r.body?.model === "loopback-custom-model"));
    assert.deepEqual(bench.errors, []);
  });
});
