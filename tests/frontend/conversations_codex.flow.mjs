// Codex in the browser through its own thread commands: an answer streams in,
// the new thread gets a generated title, a command that needs approval runs
// once approved, one allowed always runs again without asking, the context is compacted, and the thread is rewound to a
// message and goes on from there.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { valueBecomes, withBench } from "./support.mjs";

test("Codex answers in the page, its approval is answered, and its thread is compacted and rewound", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("conversations-codex"), async (bench) => {
    const { page } = bench;
    const log = await newConversation(page, "Codex");
    // With no model chosen, the field names the model of Codex's configuration.
    await page.waitForFunction(() => document.querySelector("input[aria-label='Model']")?.getAttribute("placeholder") === "Default: gpt-5.5");
    await send(page, "say Hello from codex in the page.");
    await log.getByText("Hello from codex in the page.").waitFor({ timeout: 90000 });
    await turnEnded(page);
    // The title thread answers with the first message's own words.
    await page.getByRole("tab", { name: /^Hello from codex in the page\./ }).waitFor({ timeout: 90000 });
    await bench.screenshot("answered");

    await send(page, "run echo codex-ran > codex_out.txt");
    const card = page.getByRole("group", { name: "The agent wants to run a command" });
    await card.getByText("echo codex-ran > codex_out.txt").waitFor({ timeout: 90000 });
    await bench.screenshot("approval");
    await card.getByRole("button", { name: "Approve", exact: true }).click();
    await card.waitFor({ state: "detached" });
    await log.getByText("Done: the tool ran.").waitFor({ timeout: 90000 });
    await turnEnded(page);
    assert.equal(readFileSync(join(bench.repo, "codex_out.txt"), "utf8"), "codex-ran\n");
    await bench.screenshot("approved");

    // "Always allow" keeps a rule in the Codex rules file; the same command
    // then runs without asking (a card left waiting would hold the turn).
    await send(page, "run echo always-ran >> always.txt");
    const asked = page.getByRole("group", { name: "The agent wants to run a command" });
    await asked.getByText("echo always-ran >> always.txt").waitFor({ timeout: 90000 });
    await asked.getByText(/^Always allow keeps a rule in Codex's own rules, which every project using the same Codex home shares/).waitFor();
    await bench.screenshot("always-allow");
    await asked.getByRole("button", { name: "Always allow" }).click();
    await asked.waitFor({ state: "detached" });
    await log.getByText("Done: the tool ran.").nth(1).waitFor({ timeout: 90000 });
    await turnEnded(page);
    // The card says where the rule goes: Codex's home, shared by every
    // project that uses it; the rule is written there once.
    await bench.screenshot("always-allowed");
    const rules = readFileSync(join(bench.home, ".codex/rules/default.rules"), "utf8");
    assert.equal(rules.split("\n").filter((line) => /always-ran/.test(line)).length, 1, `the rule is kept once: ${rules}`);
    await send(page, "run echo always-ran >> always.txt");
    await log.getByText("Done: the tool ran.").nth(2).waitFor({ timeout: 90000 });
    await turnEnded(page);
    assert.equal(await page.getByRole("group", { name: "The agent wants to run a command" }).count(), 0);
    assert.equal(readFileSync(join(bench.repo, "always.txt"), "utf8"), "always-ran\nalways-ran\n");

    await page.getByRole("button", { name: "Conversation actions" }).click();
    await page.getByRole("menuitem", { name: "Compact the context" }).click();
    await page.getByRole("menuitem", { name: "Compact the context" }).waitFor({ state: "detached" });
    // "Ready" may still show before Codex starts the compaction's turn.
    await log.getByText("Context compacted.", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);

    // Rewind asks first; the message and its answer leave, the text comes back.
    await log.getByRole("button", { name: "Rewind to “run echo codex-ran > codex_out.txt”" }).click();
    const confirm = page.getByRole("dialog", { name: "Rewind the conversation?" });
    await bench.screenshot("rewind");
    await confirm.getByRole("button", { name: "Rewind" }).click();
    await confirm.waitFor({ state: "detached", timeout: 90000 });
    await log.getByText("Done: the tool ran.").waitFor({ state: "detached" });
    const box = page.getByRole("textbox", { name: "Message" });
    await valueBecomes(box, "run echo codex-ran > codex_out.txt");
    await send(page, "say After the rewind.");
    await log.getByText("After the rewind.", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    await log.getByText("Hello from codex in the page.", { exact: true }).waitFor();
    // The child thread's context holds the first turn and not the rewound one.
    const resumed = bench.model.requests.filter((r) => JSON.stringify(r.body ?? {}).includes("say After the rewind."));
    assert.ok(resumed.length > 0);
    for (const r of resumed) assert.equal(JSON.stringify(r.body).includes("run echo codex-ran"), false, "the rewound turn is gone");
    await bench.screenshot("rewound");
    assert.deepEqual(bench.errors, []);
  });
});
