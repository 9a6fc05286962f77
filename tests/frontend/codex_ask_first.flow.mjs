// Codex in "Ask first" asks before it runs a command and before it changes a
// file, even where its sandbox would let it do either unasked; a declined
// command or change leaves nothing behind. In "Accept edits" the same
// command and change go ahead without a question, as that mode says.
// Against the real daemon, the real codex app-server and the loopback model.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

// Codex runs what its sandbox allows (a command, a patch) inside bubblewrap,
// which needs a user namespace of its own. Where none can be made (a chroot,
// many containers) the command fails in the sandbox, as its card says, and
// Codex asks to retry each change without it: "Accept edits" cannot go ahead
// unasked there.
const noSandbox = spawnSync("unshare", ["--user", "true"]).status === 0
  ? null
  : "no user namespace can be made here (a chroot or a container): Codex's sandbox cannot run, so Accept edits was not tried past a command that fails in it";

test("Codex asks first in Ask first and goes ahead in Accept edits", { timeout: 400000 }, async (t) => {
  await withBench(await startConversationBench("codex-ask-first"), async (bench) => {
    const { page } = bench;
    const log = await newConversation(page, "Codex", "Ask first");
    const mode = page.getByRole("combobox", { name: "Access mode" });
    const commandCard = page.getByRole("group", { name: "The agent wants to run a command" });
    const fileCard = page.getByRole("group", { name: "The agent wants to change files" });

    // A command the sandbox allows ("run-plain": the model asks for no
    // escalation) is still asked about; declined, it does not run.
    await send(page, "run-plain echo ran-without-asking > codex_ran.txt");
    await commandCard.getByText("echo ran-without-asking > codex_ran.txt").waitFor({ timeout: 90000 });
    await bench.screenshot("command-asked");
    await commandCard.getByRole("button", { name: "Decline", exact: true }).click();
    await commandCard.waitFor({ state: "detached" });
    await log.getByRole("group", { name: /echo ran-without-asking/ }).getByText("declined", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    assert.equal(existsSync(join(bench.repo, "codex_ran.txt")), false, "a declined command ran");

    // A patch inside the workspace is asked about; declined, no file.
    await send(page, "write codex_patch.txt");
    await fileCard.getByText("codex_patch.txt").first().waitFor({ timeout: 90000 });
    await bench.screenshot("change-asked");
    await fileCard.getByRole("button", { name: "Decline", exact: true }).click();
    await fileCard.waitFor({ state: "detached" });
    await turnEnded(page);
    assert.equal(existsSync(join(bench.repo, "codex_patch.txt")), false, "a declined change was applied");
    await bench.screenshot("declined");

    // Accept edits: the same kinds of command and change, with no question.
    await mode.selectOption({ label: "Accept edits" });
    await send(page, "run-plain echo accepted > codex_accepted.txt");
    await log.getByRole("group", { name: /echo accepted/ }).getByText(noSandbox ? "failed" : "done", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    if (noSandbox) {
      assert.equal(await commandCard.count(), 0, "Codex asked in Accept edits");
      assert.deepEqual(bench.errors, []);
      return;
    }
    await send(page, "write codex_accepted_patch.txt");
    await log.getByText("Done: the tool ran.").nth(3).waitFor({ timeout: 90000 });
    await turnEnded(page);
    assert.equal(await commandCard.count(), 0, "Codex asked in Accept edits");
    assert.equal(await fileCard.count(), 0, "Codex asked in Accept edits");
    assert.equal(readFileSync(join(bench.repo, "codex_accepted.txt"), "utf8"), "accepted\n");
    assert.equal(existsSync(join(bench.repo, "codex_accepted_patch.txt")), true, "the change was not applied in Accept edits");
    await bench.screenshot("accept-edits");
    assert.deepEqual(bench.errors, []);
  });
  // The rest ran; what Accept edits runs in the sandbox is the part left out.
  if (noSandbox) t.skip(noSandbox);
});
