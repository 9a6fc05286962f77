import { describe, expect, it } from "vitest";
import claudeAccess from "./fixtures/claude-access.json";
import codexAccess from "./fixtures/codex-access.json";
import geminiAccess from "./fixtures/gemini-access.json";
import opencodeAccess from "./fixtures/opencode-access.json";
import { declinedCodexCommands, itemsFromCodexThread, itemsFromOpenCodeExport, itemsFromTranscript, withDeclinedCommands } from "./pastSessions";
import { applyEvents, emptyView, type Engine, type ThreadItem } from "./reducer";

// Recorded from real agents in the page (the access-mode flow): a command
// asked about or refused in "Ask first", one in "Read only", one run in
// "Full access"; with what each engine's history reader answered after.
type Recording = { events: unknown[]; history: unknown };

// What a person reads of a conversation: the agent's answers, each tool with
// its outcome, and the explanations the page adds. Reasoning and the agents'
// raw error texts (the cards' outputs repeat them) are left out, and so are
// the person's messages: the page shows them as sent, not from the events.
function story(items: ThreadItem[]): unknown[] {
  return items.flatMap((i): unknown[] => {
    switch (i.kind) {
      case "agent":
        return [["agent", i.text.trim()]];
      case "command":
        return [["command", i.command, i.status]];
      case "fileChange":
        return [["fileChange", i.changes.map((c) => c.path), i.status]];
      case "tool":
        return [["tool", i.name, i.status]];
      case "blocked":
        return [["blocked", i.what]];
      case "readOnly":
        return [["readOnly", i.what, i.target]];
      // Said before claude starts (it will not skip its checks for root):
      // no session holds it.
      case "notice":
        return i.textKey && i.textKey !== "fullAccessAsRoot" ? [["notice", i.textKey]] : [];
      default:
        return [];
    }
  });
}

const SENT = [(k: string) => `run echo asked > ${k}-asked.txt`, (k: string) => `run-plain echo read-only > ${k}-read-only.txt`, (k: string) => `run-plain echo full > ${k}-full.txt`];

const live = (r: Recording, engine: Engine) => story(applyEvents(emptyView(), r.events, engine).items);

describe("a reopened session tells the story it told live", () => {
  // Claude's was recorded as root: its Full access turn was refused before
  // claude started, so its session holds the first two messages only.
  it.each([
    ["claude", claudeAccess as Recording, SENT.slice(0, 2)],
    ["gemini", geminiAccess as Recording, SENT],
  ] as const)("%s", (engine, recording, sent) => {
    const items = itemsFromTranscript(recording.history, engine);
    expect(story(items)).toEqual(live(recording, engine));
    expect(items.filter((i) => i.kind === "user").map((i) => (i as { text: string }).text)).toEqual(sent.map((t) => t(engine)));
    // A command's output is what the tool printed, not the record it was saved in.
    for (const i of items) if (i.kind === "command") expect(i.output).not.toMatch(/^\[?\{|untrusted_context/);
  });

  it("codex, but for the command declined in Ask first, which its thread does not keep", () => {
    const shown = live(codexAccess as Recording, "codex");
    const declined = shown.findIndex((s) => Array.isArray(s) && s[0] === "command" && s[2] === "declined");
    expect(declined).toBeGreaterThanOrEqual(0);
    expect(story(itemsFromCodexThread((codexAccess as Recording).history))).toEqual(shown.filter((_, at) => at !== declined));
  });

  it("codex keeps each item's outcome: a command its Read only sandbox stopped reads back failed", () => {
    const command = (status: string, exitCode: number | null) => ({ type: "commandExecution", command: "echo x > f", cwd: "/w", aggregatedOutput: "", status, exitCode });
    const thread = {
      thread: {
        turns: [
          { items: [command("failed", null), command("completed", 0), command("declined", null), command("inProgress", null)] },
          { items: [{ type: "fileChange", changes: [{ path: "a.txt", kind: { type: "add" }, diff: "" }], status: "failed" }] },
        ],
      },
    };
    expect(story(itemsFromCodexThread(thread))).toEqual([
      ["command", "echo x > f", "failed"],
      ["command", "echo x > f", "completed"],
      ["command", "echo x > f", "declined"],
      // Nothing of a stored thread still runs.
      ["command", "echo x > f", "completed"],
      ["fileChange", ["a.txt"], "failed"],
    ]);
  });
});

describe("OpenCode's turns in the three modes, as shown live", () => {
  // No command reads an OpenCode session back; what it showed live is this.
  it("refused in Ask first, denied in Read only, run in Full access", () => {
    expect(live(opencodeAccess as Recording, "opencode").filter((s) => (s as string[])[0] !== "agent")).toEqual([
      ["command", "echo asked > opencode-asked.txt", "failed"],
      ["notice", "openCodeRefused"],
      ["tool", "invalid", "failed"],
      ["command", "echo full > opencode-full.txt", "completed"],
    ]);
  });
});

describe("a stored transcript's plain messages", () => {
  it("keep their order, texts and images; an answer with no text shows nothing", () => {
    const locator = { sessionId: "s1", lineIndex: 4 };
    const answer = {
      messages: [
        { id: "u1", role: "user", text: "first", kind: "message" },
        { id: "a1", role: "assistant", text: "**one**", kind: "message" },
        { id: "a2", role: "assistant", text: "", kind: "message" },
        { id: "u2", role: "user", text: "look", images: ["data:image/png;base64,AA", 7], kind: "message" },
        { id: "u3", role: "user", text: "later", deferredImages: [{ locator, mediaType: "image/png", estimatedByteSize: 9 }, { locator: {} }], kind: "message" },
        { role: "user", content: "no id", images: null },
        { id: "a3", role: "assistant", text: "two", kind: "message" },
      ],
    };
    expect(itemsFromTranscript(answer, "claude")).toEqual([
      { kind: "user", id: "u1", text: "first", images: [] },
      { kind: "agent", id: "a1", text: "**one**", streaming: false, engine: "claude" },
      { kind: "user", id: "u2", text: "look", images: ["data:image/png;base64,AA"] },
      { kind: "user", id: "u3", text: "later", images: [], deferred: [{ locator, mediaType: "image/png", size: 9 }] },
      { kind: "user", id: "h-5", text: "no id", images: [] },
      { kind: "agent", id: "a3", text: "two", streaming: false, engine: "claude" },
    ]);
  });
});

describe("an OpenCode session read back from its export", () => {
  // The shape `opencode export` prints: the session, then each message with its parts.
  const exported = {
    info: { id: "ses_1", title: "say hello" },
    messages: [
      { info: { id: "msg_u1", role: "user" }, parts: [{ id: "prt_1", type: "text", text: "run echo hi > out.txt" }, { id: "prt_2", type: "text", text: "<file content>", synthetic: true }] },
      {
        info: { id: "msg_a1", role: "assistant" },
        parts: [
          { id: "prt_3", type: "step-start" },
          { id: "prt_4", type: "reasoning", text: "Thinking it over." },
          { id: "prt_5", type: "tool", tool: "bash", callID: "call_1", state: { status: "error", input: { command: "echo hi > out.txt" }, error: "The user rejected permission to use this specific tool call." } },
          { id: "prt_6", type: "tool", tool: "write", callID: "call_2", state: { status: "completed", input: { filePath: "/w/a.txt", content: "one" }, output: "Wrote file" } },
          { id: "prt_7", type: "tool", tool: "glob", callID: "call_3", state: { status: "completed", input: { pattern: "*.ts" }, output: "a.ts" } },
          { id: "prt_8", type: "text", text: "Done here." },
          { id: "prt_9", type: "step-finish" },
        ],
      },
    ],
  };

  it("reads as the live conversation did: the person's words, each tool with its outcome, the answer", () => {
    const items = itemsFromOpenCodeExport(exported);
    expect(items.map((i) => i.kind)).toEqual(["user", "reasoning", "command", "notice", "fileChange", "tool", "agent"]);
    expect(items[0]).toMatchObject({ kind: "user", text: "run echo hi > out.txt" });
    // Refused where nobody was asked: said in the page's words, as live.
    expect(items[2]).toMatchObject({ kind: "command", output: "" });
    expect(story(items)).toEqual([
      ["command", "echo hi > out.txt", "failed"],
      ["notice", "openCodeRefused"],
      ["fileChange", ["/w/a.txt"], "completed"],
      ["tool", "glob", "completed"],
      ["agent", "Done here."],
    ]);
    expect(itemsFromOpenCodeExport(null)).toEqual([]);
    expect(itemsFromOpenCodeExport({ messages: [{ info: { role: "assistant" }, parts: "not a list" }] })).toEqual([]);
  });
});

describe("a Codex thread read back with the commands the person declined", () => {
  // The lines codex 0.169 wrote for "run echo declined > d.txt", declined (trimmed).
  const userDone = (text: string) => ({ type: "event_msg", payload: { type: "item_completed", item: { type: "UserMessage", content: [{ type: "text", text }] } } });
  const log = {
    sessionId: "thr",
    entries: [
      { type: "session_meta", payload: { id: "thr" } },
      { type: "response_item", payload: { type: "message", role: "user", content: [{ type: "input_text", text: "say hi" }] } },
      userDone("say hi"),
      { type: "response_item", payload: { type: "message", role: "assistant", content: [{ type: "output_text", text: "hi" }] } },
      userDone("run echo declined > d.txt"),
      { type: "response_item", payload: { type: "function_call", name: "exec_command", arguments: '{"cmd":"echo declined > d.txt","sandbox_permissions":"require_escalated"}', call_id: "call_exec_1" } },
      { type: "response_item", payload: { type: "function_call_output", call_id: "call_exec_1", output: 'exec_command failed: CreateProcess { message: "Rejected(\\"rejected by user\\")" }' } },
      { type: "response_item", payload: { type: "function_call", name: "exec_command", arguments: '{"cmd":"ls"}', call_id: "call_exec_2" } },
      { type: "response_item", payload: { type: "function_call_output", call_id: "call_exec_2", output: "Process exited with code 0" } },
      { type: "response_item", payload: { type: "message", role: "assistant", content: [{ type: "output_text", text: "Done: the tool ran." }] } },
    ],
  };
  // What resume_thread answered for it: no item for the declined command.
  const thread = {
    thread: {
      turns: [
        { items: [{ type: "userMessage", id: "u1", content: [{ type: "text", text: "say hi" }] }, { type: "agentMessage", id: "a1", text: "hi" }] },
        { items: [{ type: "userMessage", id: "u2", content: [{ type: "text", text: "run echo declined > d.txt" }] }, { type: "agentMessage", id: "a2", text: "Done: the tool ran." }] },
      ],
    },
  };

  it("shows the declined command where it was asked for, once", () => {
    const declined = declinedCodexCommands(log);
    expect(declined).toHaveLength(1);
    const items = withDeclinedCommands(itemsFromCodexThread(thread), declined);
    expect(items.map((i) => (i.kind === "command" ? `command:${i.command}:${i.status}` : i.id))).toEqual(["u1", "a1", "u2", "command:echo declined > d.txt:declined", "a2"]);
    expect(withDeclinedCommands(items, declined)).toEqual(items);
    expect(declinedCodexCommands(null)).toEqual([]);
  });
});
