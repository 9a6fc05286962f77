// Codex's own runtime in the browser: the head says Codex is connected, a
// review of the workspace's uncommitted changes runs from the conversation's
// menu and from the Git tab with its findings shown, the context's
// compaction is said when it starts and ends, and Settings → Codex reads the
// status of Codex's MCP servers.
import { test } from "node:test";
import assert from "node:assert/strict";
import { appendFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

test("a Codex review runs from the conversation and the Git tab, and Codex's MCP servers are listed", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("conversations-codex-review"), async (bench) => {
    const { page } = bench;
    // One MCP server Codex cannot start, so its status has something to say.
    appendFileSync(join(bench.home, ".codex/config.toml"), `\n[mcp_servers.broken]\ncommand = "${join(bench.root, "no-such-server")}"\n`);
    writeFileSync(join(bench.repo, "notes.txt"), "a change to review\n");

    const log = await newConversation(page, "Codex");
    await send(page, "say Ready to review.");
    await log.getByText("Ready to review.").waitFor({ timeout: 90000 });
    await turnEnded(page);
    await page.getByText("Codex connected", { exact: true }).waitFor();

    // A command whose output names its task's output file: the file's end is
    // read on request.
    writeFileSync(join(bench.repo, "task.output"), "step one\nstep two done\n");
    await send(page, `run echo Output is being written to: ${join(bench.repo, "task.output")}`);
    const card = page.getByRole("group", { name: "The agent wants to run a command" });
    await card.getByRole("button", { name: "Approve", exact: true }).click({ timeout: 90000 });
    await log.getByText("Done: the tool ran.").waitFor({ timeout: 90000 });
    await turnEnded(page);
    await log.getByRole("button", { name: `Show the end of ${join(bench.repo, "task.output")}` }).click();
    const tail = log.getByRole("region", { name: "Task output" });
    await tail.getByText("step two done").waitFor({ timeout: 30000 });
    await bench.screenshot("task-output");

    await page.getByRole("button", { name: "Conversation actions" }).click();
    await page.getByRole("menuitem", { name: "Review changes" }).click();
    const dialog = page.getByRole("dialog", { name: "Review the workspace's changes" });
    await dialog.getByRole("radio", { name: "Uncommitted changes" }).check();
    await bench.screenshot("review-dialog");
    await dialog.getByRole("button", { name: "Start review" }).click();
    await dialog.waitFor({ state: "detached", timeout: 90000 });
    const findings = log.getByRole("region", { name: "Review findings" });
    await findings.waitFor({ timeout: 90000 });
    await turnEnded(page);
    assert.match(await findings.innerText(), /Hello from the loopback model\./);
    // The review's request reached the model with the changed file in view of Codex.
    assert.ok(bench.model.requests.some((r) => /review/i.test(JSON.stringify(r.body ?? {}))), "the review asked the model");
    await bench.screenshot("review-findings");

    // The context's compaction, as the program and Codex report it.
    await page.getByRole("button", { name: "Conversation actions" }).click();
    await page.getByRole("menuitem", { name: "Compact the context" }).click();
    await log.getByText("Compacting the context…").waitFor({ timeout: 90000 });
    await log.getByText("Context compacted.").waitFor({ timeout: 90000 });
    await turnEnded(page);
    assert.equal(await log.getByText("Context compacted.").count(), 1);

    // From the Git tab: a conversation of its own runs the review.
    await page.getByRole("tab", { name: "Git" }).click();
    await page.getByRole("button", { name: "Review changes" }).click();
    const fromGit = page.getByRole("dialog", { name: "Review the workspace's changes" });
    await fromGit.getByRole("button", { name: "Start review" }).click();
    await fromGit.waitFor({ state: "detached", timeout: 90000 });
    // Named for the review until Codex names its thread after the review's request.
    await page.getByRole("tab", { name: /^(Review changes|Review the current code changes)/ }).waitFor();
    await page.getByRole("log", { name: "Conversation" }).getByRole("region", { name: "Review findings" }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    await bench.screenshot("review-from-git");

    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Codex", exact: true }).click();
    await settings.getByRole("button", { name: "Read the status" }).click();
    const table = settings.getByRole("table", { name: "Codex's MCP servers" });
    await table.waitFor({ timeout: 90000 });
    await table.getByRole("rowheader", { name: /^broken/ }).waitFor();
    await table.scrollIntoViewIfNeeded();
    await bench.screenshot("mcp-status");
    assert.deepEqual(bench.errors, []);
  });
});
