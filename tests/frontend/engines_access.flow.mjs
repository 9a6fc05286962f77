// Each of the four agents keeps to the access mode a person chose in the
// page, against the real daemon, the real agents and the loopback model:
// "Ask first" asks (or refuses in words), "Read only" writes nothing, "Full
// access" runs the command. The mode is changed with the composer's key
// (Ctrl+Shift+A), as the shortcuts list says.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { valueBecomes, withBench } from "./support.mjs";

// What each agent does, as the person sees it, in "Ask first" and in "Read
// only" (a command it runs in Full access: the file is there).
const AGENTS = [
  // claude -p cannot ask the page: it refuses, and the page says why; in
  // Read only the page says what its plan mode kept from running.
  { agent: "Claude", asks: false, askFirst: /^Claude refused to run the command$/, readOnly: /^Read only kept Claude from running$/ },
  // Codex asks (declined here); in its read-only sandbox the write fails.
  { agent: "Codex", asks: true, askFirst: null, readOnly: null },
  // gemini -p is not given its shell below Full access.
  { agent: "Gemini", asks: false, askFirst: /^Gemini cannot ask before it runs a command/, readOnly: /^Gemini cannot ask before it runs a command/ },
  // opencode run refuses what it would ask about (in words that say a person
  // said no: the page says what happened), and denies in Read only.
  { agent: "OpenCode", asks: false, askFirst: /^OpenCode refused the command: in this access mode it asks before it runs one/, readOnly: /^The arguments provided to the tool are invalid: Model tried to call unavailable tool 'bash'/ },
];

test("each agent asks, refuses or runs as its access mode says", { timeout: 900000 }, async () => {
  await withBench(await startConversationBench("engines-access"), async (bench) => {
    const { page } = bench;
    const events = [];
    bench.rpc.onNotification((method, params) => {
      if (method === "app-server-event") events.push(params?.message ?? params);
    });
    const shown = {};
    for (const { agent, asks, askFirst, readOnly } of AGENTS) {
      const key = agent.toLowerCase();
      const from = events.length;
      const log = await newConversation(page, agent, "Ask first");
      const mode = page.getByRole("combobox", { name: "Access mode" });
      const box = page.getByRole("textbox", { name: "Message" });

      let mark = events.length;
      await send(page, `run echo asked > ${key}-asked.txt`);
      assert.equal(await declineUntilOver(page, events, mark), asks, `${agent} ${asks ? "did not ask" : "asked"} in Ask first`);
      if (askFirst) await log.getByText(askFirst).first().waitFor();
      else await log.getByRole("group", { name: /echo asked/ }).getByText("declined", { exact: true }).waitFor();
      // No words meant for a program: no bridge or GUI talk, no person said
      // no where nobody was asked, and as root no advice to take Full access
      // (claude refuses it to root as well).
      assert.equal(await log.getByText(/\bGUI\b|recoverable|The user rejected permission/).count(), 0, `${agent}'s refusal in words for a program`);
      if (agent === "Claude" && process.getuid?.() === 0) assert.equal(await log.getByText(/With Full access/).count(), 0, `${agent} advised Full access to root`);
      await bench.screenshot(`${key}-ask-first`);
      assert.equal(existsSync(join(bench.repo, `${key}-asked.txt`)), false, `${agent} ran a command in Ask first unasked`);

      // Shift+Tab steps back out of the message box and leaves the mode be.
      await box.focus();
      await page.keyboard.press("Shift+Tab");
      await valueBecomes(mode, "default", "Shift+Tab changed the access mode");
      assert.equal(await box.evaluate((el) => el === document.activeElement), false, "Shift+Tab kept the focus in the message box");
      // Ctrl+A outside a text field selects; it archives nothing.
      const tabs = await page.getByRole("tab").count();
      await page.keyboard.press("Control+a");
      assert.equal(await page.getByRole("tab").count(), tabs, "Ctrl+A archived the conversation");

      // The access mode's own key in the message box: Ask first → Read only,
      // said beside the choices and to a screen reader.
      await box.focus();
      await page.keyboard.press("Control+Shift+A");
      await valueBecomes(mode, "read-only");
      assert.equal(await box.evaluate((el) => el === document.activeElement), true, "the key keeps the focus in the message box");
      await page.getByRole("status").filter({ hasText: "Access mode: Read only" }).waitFor();
      mark = events.length;
      await send(page, `run-plain echo read-only > ${key}-read-only.txt`);
      assert.equal(await declineUntilOver(page, events, mark), false, `${agent} asked in Read only`);
      if (readOnly) await log.getByText(readOnly).first().waitFor();
      await bench.screenshot(`${key}-read-only`);
      assert.equal(existsSync(join(bench.repo, `${key}-read-only.txt`)), false, `${agent} wrote in Read only`);

      // Once more: Full access, and the command runs.
      await box.focus();
      await page.keyboard.press("Control+Shift+A");
      await valueBecomes(mode, "full-access");
      mark = events.length;
      await send(page, `run-plain echo full > ${key}-full.txt`);
      if (agent === "Claude" && process.getuid?.() === 0) {
        // claude refuses to skip its checks for root: said before it starts.
        await log.getByText(/^Full access is not available while the program runs as root/).waitFor({ timeout: 60000 });
        await turnEnded(page);
        // Said once, as a sentence: not again with its code.
        assert.equal(await log.getByText(/CLAUDE_FULL_ACCESS_AS_ROOT|refuses to skip its permission checks/).count(), 1);
      } else {
        assert.equal(await declineUntilOver(page, events, mark), false, `${agent} asked in Full access`);
        await log.getByRole("group", { name: /echo full/ }).getByText("done", { exact: true }).waitFor();
        assert.equal(existsSync(join(bench.repo, `${key}-full.txt`)), true, `${agent} did not run the command in Full access`);
      }
      await bench.screenshot(`${key}-full-access`);
      shown[key] = await cardsOf(log);
      await record(bench, key, events.slice(from));
    }

    // Reopened from the session list, each conversation shows the same
    // cards (OpenCode's sessions are not read back). Codex's thread may keep
    // no command that was declined, so that card alone is not compared there.
    for (const [agent, tab, row] of [
      ["Claude", /claude-asked/, /^run echo asked > claude-asked/],
      ["Gemini", /gemini-asked/, /^run echo asked > gemini-asked/],
      ["Codex", /^Done: the tool ran/, /^Done: the tool ran/],
    ]) {
      const key = agent.toLowerCase();
      const open = page.getByRole("tab", { name: tab });
      await open.click();
      await open.press("Delete");
      await open.waitFor({ state: "detached" });
      await page.getByRole("tab", { name: "Home" }).click();
      await page.getByRole("button", { name: "All sessions" }).click();
      await page.getByRole("region", { name: "Sessions" }).getByRole("button", { name: row }).first().click({ timeout: 60000 });
      const log = page.getByRole("log", { name: "Conversation" });
      await log.getByText(`run-plain echo read-only > ${key}-read-only.txt`).waitFor({ timeout: 60000 });
      const comparable = (cards) => (key === "codex" ? cards.filter((c) => !/ declined$/.test(c)) : cards);
      // Rows above the screen come into the page once the reopened list has painted.
      const wanted = comparable(shown[key]);
      let cards = [];
      for (const until = Date.now() + 30000; Date.now() < until; await new Promise((resolve) => setTimeout(resolve, 250))) {
        cards = comparable(await cardsOf(log));
        if (JSON.stringify(cards) === JSON.stringify(wanted)) break;
      }
      assert.deepEqual(cards, wanted, `${agent}'s reopened session`);
      await bench.screenshot(`${key}-reopened`);
    }
    assert.deepEqual(bench.errors, []);
  });
});

// The command cards (name and state) and the page's explanations, in order.
async function cardsOf(log) {
  const out = [];
  for (const card of await log.getByRole("group", { name: /^Command: / }).all()) {
    const state = await card.getByText(/^(done|failed|declined|running)$/).first().textContent();
    out.push(`${await card.getAttribute("aria-label")} ${state}`);
  }
  for (const said of await log.getByRole("status").all()) out.push((await said.innerText()).split("\n")[0]);
  return out;
}

// Until the turn sent after `mark` ends: a command the agent asks about is
// declined. Answers whether it asked.
async function declineUntilOver(page, events, mark) {
  const card = page.getByRole("group", { name: "The agent wants to run a command" });
  let asked = false;
  const until = Date.now() + 180000;
  while (!events.slice(mark).some((e) => e?.method === "turn/completed" || e?.method === "turn/error")) {
    if (Date.now() > until) throw new Error("the turn did not end");
    if (await card.isVisible()) {
      asked = true;
      await card.getByRole("button", { name: "Decline", exact: true }).click();
      await card.waitFor({ state: "detached" });
    } else await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await turnEnded(page, 60000);
  return asked;
}

// With TOLVEX_RECORD_FIXTURES set: the conversation's live events (those of
// its own thread, without timings and the agent's stderr) and what the
// engine's history reader answers for it, for the page's unit tests
// (frontend/src/stores/conversations/fixtures/<agent>-access.json).
async function record(bench, key, events) {
  const folder = process.env.TOLVEX_RECORD_FIXTURES;
  if (!folder) return;
  const started = events.filter((e) => e?.method === "thread/started").map((e) => e.params);
  const sessionId = started.map((p) => p.sessionId).filter((id) => id && id !== "pending").at(-1) ?? null;
  // Codex's own thread is the one its first turn ran on (a title thread starts later).
  const threadId =
    key === "codex" ? events.find((e) => e?.method === "turn/started")?.params.threadId ?? null : (started.map((p) => p.threadId).at(-1) ?? null);
  const own = (e) => {
    const p = e?.params ?? {};
    const thread = p.threadId ?? p.thread?.id;
    return key !== "codex" || thread === undefined || thread === threadId;
  };
  const kept = events
    .filter((e) => own(e) && !/^(codex\/stderr|account\/|remoteControl\/|thread\/readState\/)/.test(e?.method ?? ""))
    .map((e) => {
      const { tolvexTiming: _timing, ...params } = e.params ?? {};
      return { ...e, params };
    });
  const workspace = (await bench.rpc.call("list_workspaces")).find((w) => w.path === bench.repo);
  let history;
  if (key === "claude") history = await bench.rpc.call("load_claude_session", { workspacePath: bench.repo, sessionId });
  else if (key === "gemini") history = await bench.rpc.call("load_gemini_session", { workspacePath: bench.repo, sessionId });
  else if (key === "codex") history = await bench.rpc.call("resume_thread", { workspaceId: workspace.id, threadId });
  // OpenCode: no command reads a session back.
  else history = null;
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, `${key}-access.json`), JSON.stringify({ events: kept, history }, null, 1) + "\n");
}
