import { describe, expect, it } from "vitest";
import claudeApproval from "./fixtures/claude-approval.json";
import claudeText from "./fixtures/claude-text.json";
import codexApproval from "./fixtures/codex-approval.json";
import codexText from "./fixtures/codex-text.json";
import geminiAccess from "./fixtures/gemini-access.json";
import opencodeAccess from "./fixtures/opencode-access.json";
import { applyEvents, emptyView, threadIdOf, withUserMessage, type Engine, type ThreadView } from "./reducer";

// Recorded from real turns through the daemon against the loopback model.
function replay(events: unknown[], engine: Engine, start: ThreadView = emptyView()): ThreadView {
  return applyEvents(start, events, engine);
}

function agentTexts(view: ThreadView): string[] {
  return view.items.flatMap((i) => (i.kind === "agent" ? [i.text] : []));
}

describe("recorded turns", () => {
  it.each([
    ["claude", claudeText, ["Hello there, friend."]],
    ["codex", codexText, ["Hello from codex."]],
  ] as const)("%s: a text turn streams into one finished answer", (engine, events, texts) => {
    const view = replay(events as unknown[], engine);
    expect(agentTexts(view)).toEqual(texts);
    expect(view.items.every((i) => i.kind !== "agent" || !i.streaming)).toBe(true);
    expect(view.status).toBe("idle");
    expect(view.turnsEnded).toBe(1);
    expect(view.tokenUsage?.totalTokens).toBeGreaterThan(0);
  });

  // Three turns each, recorded in the access-mode flow: a command in "Ask
  // first", one in "Read only", one in "Full access".
  it.each([
    [
      "gemini",
      geminiAccess.events,
      "71a38160-3af8-49a9-a3c0-90ebea17bef8",
      [
        ["command", "echo asked > gemini-asked.txt", "failed"],
        ["notice", "warning", "geminiShellNotOffered"],
        ["agent", "Done: the tool ran."],
        ["command", "echo read-only > gemini-read-only.txt", "failed"],
        ["notice", "warning", "geminiShellNotOffered"],
        ["agent", "Done: the tool ran."],
        ["command", "echo full > gemini-full.txt", "completed"],
        ["agent", "Done: the tool ran."],
      ],
    ],
    [
      "opencode",
      opencodeAccess.events,
      "ses_d3b81c8c7ffeTtaRrKhGxke361",
      [
        ["command", "echo asked > opencode-asked.txt", "failed"],
        // opencode says a person refused, where nobody was asked: the page says what happened.
        ["notice", "warning", "openCodeRefused"],
        ["tool", "invalid", "failed"],
        ["agent", "Done: the tool ran."],
        ["command", "echo full > opencode-full.txt", "completed"],
        ["agent", "Done: the tool ran."],
      ],
    ],
  ] as const)("%s: three turns show each command with its outcome and the answers, in the session the agent named", (engine, events, session, shown) => {
    const pending = (events[0] as { params: { threadId: string } }).params.threadId;
    const view = replay(events as unknown[], engine, emptyView([pending]));
    const rows = view.items.map((i) => {
      if (i.kind === "command") return [i.kind, i.command, i.status];
      if (i.kind === "tool") return [i.kind, i.name, i.status];
      if (i.kind === "notice") return [i.kind, i.level, i.textKey ?? i.text];
      if (i.kind === "agent") return [i.kind, i.text];
      return [i.kind];
    });
    expect(rows).toEqual(shown);
    expect(view.items.every((i) => i.kind !== "agent" || !i.streaming)).toBe(true);
    expect(view).toMatchObject({ status: "idle", turnId: null, turnsEnded: 3, lastTurnFailed: false, requests: [], sessionId: session });
    expect(view.threadIds).toEqual([pending, `${engine}:${session}`]);
  });

  it("claude: the session moves the thread from the page's id to its own", () => {
    const view = replay(claudeText as unknown[], "claude", emptyView(["claude-pending-1"]));
    expect(view.sessionId).toBe("0cd8bc71-8ec9-40dc-bba1-d2b6f59cadd5");
    expect(view.threadIds).toEqual(["claude-pending-1", "claude:0cd8bc71-8ec9-40dc-bba1-d2b6f59cadd5"]);
  });

  it("halfway through a stream the text so far shows and is still streaming", () => {
    const events = claudeText as unknown[];
    const at = events.findIndex((e) => (e as { method: string }).method === "item/agentMessage/delta");
    const view = replay(events.slice(0, at + 2), "claude");
    const agent = view.items.find((i) => i.kind === "agent");
    expect(agent).toMatchObject({ text: "Hello there, ", streaming: true });
    expect(view.status).toBe("running");
  });

  it("codex: the user's echo replaces the message the page showed, once", () => {
    const start = withUserMessage(emptyView(), "local-1", "say Hello from codex.");
    const view = replay(codexText as unknown[], "codex", start);
    const users = view.items.filter((i) => i.kind === "user");
    expect(users).toHaveLength(1);
    expect(users[0]).toMatchObject({ id: "local-1", pending: false });
  });

  it("codex: in a shared session the echo carries the missed turns before the request, and still replaces the message", () => {
    const start = withUserMessage(emptyView(), "local-1", "say Hello from codex.");
    const prefixed = (codexText as { method: string; params: { item?: { type?: string; content?: { type: string; text: string }[] } } }[]).map((e) => {
      const item = e.params.item;
      if (item?.type !== "userMessage") return e;
      const content = (item.content ?? []).map((c) => (c.type === "text" ? { ...c, text: `Shared session context sync. Continue from these recent turns before answering the new request:\n\nTurn 1\nUser: hi\nclaude: hello\n\nCurrent user request:\n${c.text}` } : c));
      return { ...e, params: { ...e.params, item: { ...item, content } } };
    });
    const users = replay(prefixed, "codex", start).items.filter((i) => i.kind === "user");
    expect(users).toHaveLength(1);
    expect(users[0]).toMatchObject({ id: "local-1", text: "say Hello from codex.", pending: false });
  });

  it("claude: a file write asks for approval with the file and its text, and the request ends with the turn", () => {
    const events = claudeApproval as { method: string; id?: unknown }[];
    const at = events.findIndex((e) => e.method === "item/fileChange/requestApproval");
    const waiting = replay(events.slice(0, at + 1), "claude");
    expect(waiting.requests).toHaveLength(1);
    expect(waiting.requests[0]).toMatchObject({ kind: "fileChange", requestId: "toolu_loop_1" });
    expect(waiting.requests[0]!.changes[0]).toMatchObject({ path: "hello.txt", kind: "add" });
    expect(waiting.requests[0]!.changes[0]!.diff).toContain("+written by the loopback model");
    const done = replay(events, "claude");
    expect(done.requests).toEqual([]);
    expect(agentTexts(done).join("")).toContain("Done: the tool ran.");
    expect(done.items.find((i) => i.kind === "fileChange")).toMatchObject({ status: "completed", output: expect.stringContaining("Approved") });
  });

  it("codex: a command approval shows the command and leaves when resolved; the command's state follows", () => {
    const events = codexApproval as { method: string }[];
    const at = events.findIndex((e) => e.method === "item/commandExecution/requestApproval");
    const waiting = replay(events.slice(0, at + 1), "codex");
    expect(waiting.requests[0]).toMatchObject({ kind: "command", requestId: 0 });
    expect(waiting.requests[0]!.command).toContain("echo hi > out.txt");
    // The recorded request proposes a rule and offers the decision that applies it.
    expect(waiting.requests[0]!.ruleCommand?.at(-1)).toContain("echo hi > out.txt");
    expect(waiting.requests[0]!.ruleDecision).toHaveProperty("acceptWithExecpolicyAmendment");
    const resolved = replay(events.slice(0, at + 2), "codex");
    expect(resolved.requests).toEqual([]);
    const done = replay(events, "codex");
    const command = done.items.find((i) => i.kind === "command");
    expect(command).toMatchObject({ status: "completed", exitCode: 0 });
  });
});

describe("events beyond the recordings", () => {
  const t = "thread-1";
  it.each([
    [
      "a failed turn leaves its error in the list",
      [{ method: "turn/completed", params: { threadId: t, turn: { id: "u", status: "failed", error: { message: "quota" } } } }],
      (v: ThreadView) => expect(v.items.at(-1)).toMatchObject({ kind: "notice", level: "error", text: "quota" }),
    ],
    [
      // The page shows its own sentence for these, in its language.
      "a stopped or failed turn without a reason names the page's sentence",
      [
        { method: "turn/completed", params: { threadId: t, turn: { id: "u", status: "interrupted" } } },
        { method: "turn/completed", params: { threadId: t, turn: { id: "v", status: "failed" } } },
      ],
      (v: ThreadView) =>
        expect(v.items.slice(-2)).toMatchObject([
          { kind: "notice", level: "info", textKey: "turnStopped" },
          { kind: "notice", level: "error", textKey: "turnFailed" },
        ]),
    ],
    [
      "a stalled turn says so",
      [
        { method: "turn/started", params: { threadId: t, turnId: "u" } },
        { method: "turn/stalled", params: { threadId: t, message: "no output for 120 s" } },
      ],
      (v: ThreadView) => {
        expect(v.status).toBe("stalled");
        expect(v.items.at(-1)).toMatchObject({ kind: "notice", text: "no output for 120 s" });
      },
    ],
    [
      "a blocked collaboration mode shows its reason",
      [{ method: "collaboration/modeBlocked", params: { threadId: t, reason: "plan mode refuses edits" } }],
      (v: ThreadView) => expect(v.items.at(-1)).toMatchObject({ level: "warning", text: "plan mode refuses edits" }),
    ],
    [
      "a question carries its options",
      [
        {
          id: "q-1",
          method: "item/tool/requestUserInput",
          params: { threadId: t, questions: [{ id: "a", question: "Which?", options: [{ label: "Left" }, { label: "Right", description: "the other" }] }] },
        },
      ],
      (v: ThreadView) => expect(v.requests[0]?.questions[0]?.options.map((o) => o.label)).toEqual(["Left", "Right"]),
    ],
    [
      "reasoning and command output accumulate",
      [
        { method: "item/reasoning/textDelta", params: { threadId: t, itemId: "r", delta: "think " } },
        { method: "item/reasoning/textDelta", params: { threadId: t, itemId: "r", delta: "more" } },
        { method: "item/started", params: { threadId: t, item: { type: "commandExecution", id: "c", command: "ls", status: "inProgress" } } },
        { method: "item/commandExecution/outputDelta", params: { threadId: t, itemId: "c", delta: "a\n" } },
        { method: "item/commandExecution/outputDelta", params: { threadId: t, itemId: "c", delta: "b\n" } },
        { method: "item/completed", params: { threadId: t, item: { type: "commandExecution", id: "c", status: "completed", exitCode: 0 } } },
      ],
      (v: ThreadView) => {
        expect(v.items[0]).toMatchObject({ kind: "reasoning", text: "think more" });
        expect(v.items[1]).toMatchObject({ kind: "command", command: "ls", output: "a\nb\n", status: "completed" });
      },
    ],
    [
      // The program's compaction notices and Codex's own item say it once.
      "a compaction is said when it starts and when it ends, once",
      [
        { method: "thread/compacting", params: { threadId: t, thresholdPercent: 92, auto: true } },
        { method: "item/started", params: { threadId: t, item: { type: "contextCompaction", id: "cc" } } },
        { method: "item/completed", params: { threadId: t, item: { type: "contextCompaction", id: "cc" } } },
        { method: "thread/compacted", params: { threadId: t, turnId: "u" } },
      ],
      (v: ThreadView) => {
        expect(v.items.map((i) => (i.kind === "notice" ? [i.textKey, i.values] : i.kind))).toEqual([["compactingAt", { percent: 92 }], ["compacted", undefined]]);
        expect(v.compacting).toBe(false);
      },
    ],
    [
      "a failed compaction keeps the agent's reason beside the page's sentence",
      [
        { method: "thread/compacting", params: { threadId: t } },
        { method: "thread/compactionFailed", params: { threadId: t, reason: "context too small" } },
      ],
      (v: ThreadView) => expect(v.items.at(-1)).toMatchObject({ kind: "notice", level: "error", textKey: "compactionFailed", text: "context too small" }),
    ],
    [
      "a Claude compaction stopped at its time-out says so in the page's words and ends the compacting",
      [
        { method: "thread/compacting", params: { threadId: t, manual: true } },
        { method: "thread/compactionFailed", params: { threadId: t, reason: "Claude /compact timed out after 120 seconds" } },
      ],
      (v: ThreadView) => {
        expect(v.items.at(-1)).toMatchObject({ kind: "notice", level: "error", textKey: "compactionTimedOut", values: { seconds: 120 }, text: "" });
        expect(v.compacting).toBe(false);
      },
    ],
    [
      // Claude refuses full access to root: the page names the modes that
      // work, once, without the program's coded text; any other error stays as it is.
      "a turn refused full access as root names the modes that work",
      [
        { method: "turn/error", params: { threadId: t, error: "[CLAUDE_FULL_ACCESS_AS_ROOT] Full access is not available" } },
        { method: "turn/error", params: { threadId: t, error: "quota" } },
      ],
      (v: ThreadView) =>
        expect(v.items.slice(-2)).toEqual([
          expect.objectContaining({ kind: "notice", level: "error", textKey: "fullAccessAsRoot", text: "" }),
          expect.not.objectContaining({ textKey: expect.anything() }),
        ]),
    ],
    [
      "a served model other than the one asked for is said",
      [{ method: "thread/model/switched", params: { threadId: t, requestedModel: "opus", servedModel: "sonnet" } }],
      (v: ThreadView) => expect(v.items.at(-1)).toMatchObject({ textKey: "modelSwitched", values: { requested: "opus", served: "sonnet" } }),
    ],
    [
      "the runtime's end stops the turn it held; a later start says Codex is back",
      [
        { method: "codex/connected", params: { workspaceId: "ws" } },
        { method: "turn/started", params: { threadId: t, turnId: "u" } },
        { id: 4, method: "item/commandExecution/requestApproval", params: { threadId: t, turnId: "u", command: "ls" } },
        { method: "runtime/ended", params: { reasonCode: "process_exit", message: "exit 9", affectedThreadIds: [t], affectedTurnIds: ["u"] } },
        { method: "codex/connected", params: { workspaceId: "ws" } },
      ],
      (v: ThreadView) => {
        expect(v).toMatchObject({ status: "idle", turnId: null, turnsEnded: 1, lastTurnFailed: true, requests: [], runtime: { state: "connected" } });
        expect(v.items.filter((i) => i.kind === "notice").map((i) => (i as { textKey?: string }).textKey)).toEqual(["runtimeEnded", "codexReconnected"]);
      },
    ],
    [
      "a runtime that ends while the thread is idle, or under another thread's turn, only changes the head",
      [
        { method: "turn/started", params: { threadId: t, turnId: "u" } },
        { method: "runtime/ended", params: { reasonCode: "idle_ttl", message: "released", affectedThreadIds: ["other"] } },
      ],
      (v: ThreadView) => {
        expect(v.status).toBe("running");
        expect(v.runtime).toEqual({ state: "ended", reason: "idle_ttl", message: "released" });
        expect(v.items).toEqual([]);
      },
    ],
    [
      "standard error lines are kept, the last 200",
      Array.from({ length: 205 }, (_, n) => ({ method: "codex/stderr", params: { message: `line ${n}` } })),
      (v: ThreadView) => {
        expect(v.stderr).toHaveLength(200);
        expect(v.stderr[0]).toBe("line 5");
      },
    ],
    [
      "a review names its target and keeps its findings once, not again as an answer",
      [
        { method: "item/completed", params: { threadId: t, item: { type: "enteredReviewMode", id: "r1", review: "current changes" } } },
        { method: "item/completed", params: { threadId: t, item: { type: "agentMessage", id: "a0", text: "No issues found." } } },
        { method: "item/completed", params: { threadId: t, item: { type: "exitedReviewMode", id: "r2", review: "No issues found." } } },
        { method: "item/completed", params: { threadId: t, item: { type: "agentMessage", id: "a1", text: "No issues found." } } },
      ],
      (v: ThreadView) =>
        expect(v.items).toEqual([
          { kind: "review", id: "r1", phase: "entered", text: "current changes" },
          { kind: "review", id: "r2", phase: "exited", text: "No issues found." },
        ]),
    ],
    [
      "a plan update lists its steps",
      [{ method: "turn/plan/updated", params: { threadId: t, turnId: "u", plan: [{ step: "read", status: "completed" }, { step: "write", status: "inProgress" }] } }],
      (v: ThreadView) => expect(v.items[0]).toMatchObject({ kind: "plan", steps: [{ step: "read" }, { step: "write" }] }),
    ],
  ])("%s", (_name, events, check) => check(applyEvents(emptyView(), events, "codex")));

  it("reads the thread id in each engine's shape", () => {
    expect(threadIdOf({ params: { threadId: "a" } })).toBe("a");
    expect(threadIdOf({ params: { thread: { id: "b" } } })).toBe("b");
    expect(threadIdOf({ params: {} })).toBeNull();
    expect(threadIdOf(null)).toBeNull();
  });

  it.each([
    ["the same text as streamed", "one two", "one two"],
    ["a corrected text", "one too", "one too"],
    ["no text", "", "one two"],
  ])("a streamed answer that ends with %s reads as the final text", (_name, final, shown) => {
    const deltas = ["one", " two"].map((delta) => ({ method: "item/agentMessage/delta", params: { threadId: "t", itemId: "m", delta } }));
    const completed = { method: "item/completed", params: { threadId: "t", item: { type: "agentMessage", id: "m", text: final } } };
    const view = applyEvents(withUserMessage(emptyView(), "u", "hello"), [...deltas, completed], "claude");
    const answers = view.items.filter((i) => i.kind === "agent");
    expect(answers).toHaveLength(1);
    expect(answers[0]).toMatchObject({ text: shown });
    expect((answers[0] as { streaming?: boolean }).streaming).toBeFalsy();
  });

  it("a long stream copies the list once per batch, not once per delta", () => {
    const deltas = Array.from({ length: 1000 }, (_, n) => ({ method: "item/agentMessage/delta", params: { threadId: "t", itemId: "m", delta: `${n} ` } }));
    // A list that counts its copies (a copy made by slice is one of its kind).
    let copies = 0;
    class Counted<T> extends Array<T> {
      override slice(start?: number, end?: number): T[] {
        copies++;
        return super.slice(start, end);
      }
    }
    const start = withUserMessage(emptyView(), "u", "hello");
    const items = new Counted<ThreadView["items"][number]>();
    items.push(...start.items);
    const view = applyEvents({ ...start, items }, deltas, "claude");
    expect(view.items).toHaveLength(2);
    expect((view.items[1] as { text: string }).text.startsWith("0 1 2 ")).toBe(true);
    expect(copies).toBe(1);
    expect(items).toHaveLength(1);
  });
});

describe("a tool the agent refused", () => {
  const started = { method: "item/started", params: { item: { id: "toolu_1", type: "commandExecution", command: "python3 build.py", status: "inProgress" } } };
  const blocked = {
    method: "collaboration/modeBlocked",
    params: {
      blockedMethod: "item/commandExecution/requestApproval",
      requestId: "toolu_1",
      reason: "Claude blocked a command-execution tool before any recoverable GUI approval request could start.",
      suggestion: "Claude default mode cannot recover blocked Bash/command tools through the GUI approval bridge yet. Retry in full-access or rewrite the action to use supported file tools.",
    },
  };
  const completed = { method: "item/completed", params: { item: { id: "toolu_1", type: "commandExecution", command: "python3 build.py", status: "completed" } } };
  it.each([
    ["blocked, then ended", [started, blocked, completed]],
    ["ended, then blocked", [started, completed, blocked]],
  ])("%s: the command is failed, never done, and the block names the way on", (_, events) => {
    const view = replay(events, "claude");
    const command = view.items.find((i) => i.kind === "command");
    expect(command && "status" in command ? command.status : null).toBe("failed");
    const block = view.items.find((i) => i.kind === "blocked");
    expect(block).toMatchObject({ kind: "blocked", what: "command", way: "full-access", itemId: "toolu_1" });
  });
  it("offers no Full access where Claude refuses it too (as root)", () => {
    const view = replay([started, { ...blocked, params: { ...blocked.params, fullAccessRefused: true } }], "claude");
    expect(view.items.find((i) => i.kind === "blocked")).toMatchObject({ what: "command", way: null });
  });
  it("a question refused in the default mode points at Plan (read only)", () => {
    const view = replay([{ method: "collaboration/modeBlocked", params: { blockedMethod: "item/tool/requestUserInput", requestId: "toolu_2", suggestion: "Claude default mode remains gated. Use Plan mode when the workflow needs AskUserQuestion or other interactive clarification." } }], "claude");
    expect(view.items.find((i) => i.kind === "blocked")).toMatchObject({ what: "question", way: "read-only" });
  });
});

describe("a tool's end that names only its call", () => {
  // gemini's result carries the call's id and no name: the end arrives as a
  // tool of no known kind, and must still end the command card its start made.
  it("keeps the command card, with its command, and takes the end's status and output", () => {
    const id = "run_shell_command__run_shell_command_1797447763936_0";
    const view = replay(
      [
        { method: "item/started", params: { threadId: "t", item: { id, type: "commandExecution", input: { command: "ls -la > listing.txt" }, status: "started" } } },
        { method: "item/completed", params: { threadId: "t", item: { id, type: "mcpToolCall", server: "claude", tool: id, result: "listed", status: "completed" } } },
      ],
      "gemini",
    );
    expect(view.items).toEqual([expect.objectContaining({ kind: "command", command: "ls -la > listing.txt", output: "listed", status: "completed" })]);
  });

  it.each([
    ["opencode", "invalid"],
    ["gemini", "google_web_search"],
    ["claude", "claude · Read"],
  ] as const)("a %s tool of no known kind is named %s, never another agent's", (engine, name) => {
    const tool = engine === "claude" ? "Read" : name;
    const view = replay([{ method: "item/completed", params: { threadId: "t", item: { id: "c1", type: "mcpToolCall", server: "claude", tool, result: "", status: "completed" } } }], engine);
    expect(view.items).toEqual([expect.objectContaining({ kind: "tool", name, status: engine === "opencode" ? "failed" : "completed" })]);
  });
});

describe("a command Gemini was not given its shell for", () => {
  const run = (engine: Engine, error: string) =>
    replay(
      [
        { method: "item/started", params: { threadId: "t", item: { id: "c1", type: "commandExecution", input: { command: "echo hi > a.txt" }, status: "started" } } },
        { method: "item/completed", params: { threadId: "t", item: { id: "c1", type: "commandExecution", status: "failed", error }, output: null, error } },
      ],
      engine,
    ).items.filter((i) => i.kind === "notice");
  it("is said to be the access mode's doing, once, for Gemini only", () => {
    const unknown = 'Tool "run_shell_command" not found. Did you mean one of: "update_topic", "grep_search"?';
    // The page's words take the place of the agent's: the card keeps those.
    expect(run("gemini", unknown)).toEqual([expect.objectContaining({ level: "warning", textKey: "geminiShellNotOffered" })]);
    expect(run("gemini", "exit status 1")).toEqual([expect.objectContaining({ level: "error", text: "exit status 1" })]);
    expect(run("opencode", unknown).map((n) => (n as { textKey?: string }).textKey)).toEqual([undefined]);
  });
});

describe("what the thread says of a refusal, a decline and a coded error", () => {
  const notices = (view: ThreadView) => view.items.filter((i) => i.kind === "notice").map((i) => ("textKey" in i && i.textKey ? `${i.level}:${i.textKey}` : `${i.level}:${"text" in i ? i.text : ""}`));
  const refused = "The user rejected permission to use this specific tool call.";
  it.each([
    [
      "opencode's refusal, where nobody was asked, is said in the page's words",
      "opencode",
      [
        { method: "item/started", params: { item: { id: "c1", type: "commandExecution", command: "echo x > f", status: "inProgress" } } },
        { method: "item/completed", params: { item: { id: "c1", type: "commandExecution", command: "echo x > f", status: "failed", aggregatedOutput: refused }, error: refused } },
      ],
      ["warning:openCodeRefused"],
    ],
    [
      "opencode's refused file change is said to be a file change, and its card keeps no bare null",
      "opencode",
      [
        { method: "item/started", params: { item: { id: "w1", type: "fileChange", input: { filePath: "/w/a.txt", content: "x" }, status: "inProgress" } } },
        { method: "item/completed", params: { item: { id: "w1", type: "fileChange", input: { filePath: "/w/a.txt", content: "x" }, output: "null", error: refused, status: "failed" }, output: "null", error: refused } },
      ],
      ["warning:openCodeRefusedChange"],
    ],
    [
      "gemini's file tool it was not given: the page says why, and the card keeps no unknown-tool note",
      "gemini",
      [
        { method: "item/started", params: { item: { id: "g1", type: "fileChange", input: { file_path: "/w/a.txt", content: "x" }, status: "inProgress" } } },
        { method: "item/completed", params: { item: { id: "g1", type: "fileChange", output: 'Tool "write_file" not found.', error: 'Tool "write_file" not found.', status: "failed" }, output: 'Tool "write_file" not found.', error: 'Tool "write_file" not found.' } },
      ],
      ["warning:geminiChangeNotOffered"],
    ],
    [
      "a declined change says so on its card alone",
      "claude",
      [
        { method: "item/started", params: { item: { id: "f1", type: "fileChange", changes: [{ path: "a.txt", kind: "add" }], status: "inProgress" } } },
        { method: "item/completed", params: { item: { id: "f1", type: "fileChange", changes: [{ path: "a.txt", kind: "add" }], status: "declined" }, error: "The user declined this file change." } },
      ],
      [],
    ],
    [
      "a change declined here ends failed with this program's answer, and reads declined with nothing in red",
      "claude",
      [
        { method: "item/started", params: { item: { id: "f2", type: "fileChange", changes: [{ path: "a.txt", kind: "add" }], status: "inProgress" } } },
        { method: "item/completed", params: { item: { id: "f2", type: "fileChange", changes: [{ path: "a.txt", kind: "add" }], output: "File change was declined in the approval dialog.", error: "File change was declined in the approval dialog.", status: "failed" } } },
      ],
      [],
    ],
    [
      "claude's refusal of full access to root, once, as a sentence",
      "claude",
      [{ method: "turn/error", params: { error: "[CLAUDE_FULL_ACCESS_AS_ROOT] Full access is not available while this program runs as root." } }],
      ["error:fullAccessAsRoot"],
    ],
    [
      "opencode's refusal of a model, named, as a sentence",
      "opencode",
      [{ method: "turn/error", params: { error: '[OPENCODE_MODEL_REFUSED] OpenCode refused the model "openai/gpt-5.3-codex": it is not one of the models OpenCode offers here. OpenCode said: Unexpected server error.' } }],
      ["error:openCodeModelRefused"],
    ],
    [
      "gemini's refusal of a folder it does not trust, as a sentence saying how to trust it",
      "gemini",
      [{ method: "turn/error", params: { error: "[GEMINI_FOLDER_UNTRUSTED] Gemini does not trust this folder yet, so it did not run the turn. Gemini said: Gemini CLI is not running in a trusted directory. To proceed, either use `--skip-trust`, set the `GEMINI_CLI_TRUST_WORKSPACE=true` environment variable, or trust this directory in interactive mode." } }],
      ["error:geminiFolderUntrusted"],
    ],
    ["any other coded error by its sentence alone", "claude", [{ method: "turn/error", params: { error: "[SOME_CODE] The model service is not reachable." } }], ["error:The model service is not reachable."]],
    ["a turn the person stopped is said to be stopped, in the page's words, not as an error", "claude", [{ method: "turn/started", params: {} }, { method: "turn/error", params: { error: "Session stopped." } }], ["info:turnStopped"]],
    [
      "a stop the error and the turn's end both report is said once",
      "opencode",
      [
        { method: "turn/started", params: {} },
        { method: "turn/completed", params: { turn: { status: "failed", error: { message: "Session stopped." } } } },
        { method: "turn/error", params: { error: "Session stopped." } },
      ],
      ["info:turnStopped"],
    ],
  ])("%s", (_, engine, events, expected) => {
    const view = replay(events, engine as Engine);
    expect(notices(view)).toEqual(expected);
    expect(JSON.stringify(view.items)).not.toContain(refused);
    expect(JSON.stringify(view.items)).not.toContain('Tool \\"write_file\\" not found');
    for (const i of view.items) if ("output" in i) expect(i.output).not.toBe("null");
  });

  it("claude's file change to approve is explained in the page's words, not the agent's reason", () => {
    const reason = "Approve to let the GUI apply this file change locally. Preview currently supports structured file tools plus safe single-path file commands.";
    const request = { method: "item/fileChange/requestApproval", id: "toolu_9", params: { itemId: "toolu_9", reason, changes: [{ path: "a.txt", kind: "add" }] } };
    expect(replay([request], "claude").requests[0]).toMatchObject({ reason: "", appliedHere: true });
    expect(replay([{ ...request, method: "item/fileChange/requestApproval" }], "codex").requests[0]).toMatchObject({ reason });
  });

  it("tells a decline here from a failure by this program's answer", () => {
    const ended = (error: string) =>
      replay(
        [
          { method: "item/started", params: { item: { id: "f3", type: "fileChange", changes: [{ path: "a.txt", kind: "add" }], status: "inProgress" } } },
          { method: "item/completed", params: { item: { id: "f3", type: "fileChange", changes: [{ path: "a.txt", kind: "add" }], output: error, error, status: "failed" } } },
        ],
        "claude",
      ).items.find((i) => i.id === "f3");
    expect(ended("File change was declined in the approval dialog.")).toMatchObject({ status: "declined", output: "" });
    expect(ended("Blocked request was declined in the approval dialog.")).toMatchObject({ status: "declined" });
    expect(ended("Approved file change failed: disk full")).toMatchObject({ status: "failed" });
  });
});

// A Claude conversation opened while a single-path command waits for its
// approval: the transcript read it as refused, the card is served again,
// then the approved work goes on and closes the reply before it again.
describe("a Claude command served again to a page opened meanwhile", () => {
  const reason = "Approve to let the GUI apply this file change locally. Preview currently supports structured file tools plus safe single-path file commands.";
  const loaded = (): ThreadView => ({
    ...emptyView(["claude:s"]),
    items: [
      { kind: "user", id: "u1", text: "run touch a.txt", images: [] },
      { kind: "command", id: "toolu_1", command: "touch a.txt", cwd: "", output: "needs approval", status: "failed", exitCode: null },
      { kind: "blocked", id: "blocked-toolu_1", what: "command", toolName: "", reason: "needs approval", suggestion: "", itemId: "toolu_1", way: null },
      { kind: "agent", id: "transcript-a", text: "Done: the tool ran.", streaming: false, engine: "claude" },
    ],
  });
  const served = { method: "item/commandExecution/requestApproval", id: "toolu_1", params: { threadId: "claude:s", itemId: "toolu_1", reason, command: "touch a.txt" } };
  const agent = (id: string, text: string) => ({ method: "item/completed", params: { threadId: "claude:s", item: { id, type: "agentMessage", text, status: "completed" } } });

  it("reads as asked and running, not as refused, and is done once approved", () => {
    const asked = replay([served], "claude", loaded());
    expect(asked.items.find((i) => i.id === "toolu_1")).toMatchObject({ status: "running", output: "" });
    expect(asked.items.some((i) => i.kind === "blocked")).toBe(false);
    expect(asked.status).toBe("running");
    const approved = replay(
      [{ method: "item/completed", params: { threadId: "claude:s", item: { id: "toolu_1", type: "commandExecution", command: "touch a.txt", output: "Approved and created a.txt", status: "completed" } } }],
      "claude",
      asked,
    );
    expect(approved.items.find((i) => i.id === "toolu_1")).toMatchObject({ status: "completed" });
  });

  it("shows the reply before the approval once, and the next reply however it reads", () => {
    // The reply after the approval streams under an item of its own.
    const streamed = { method: "item/agentMessage/delta", params: { threadId: "claude:s", itemId: "claude-item-2", delta: "Done: the tool ran." } };
    const view = replay([served, agent("claude-item-1", "Done: the tool ran."), streamed, agent("claude-item-2", "Done: the tool ran.")], "claude", loaded());
    expect(agentTexts(view)).toEqual(["Done: the tool ran.", "Done: the tool ran."]);
    const other = replay([agent("claude-item-1", "Something else.")], "claude", loaded());
    expect(agentTexts(other)).toEqual(["Done: the tool ran.", "Something else."]);
  });
});

describe("a change Codex asks about by its item's id", () => {
  it("shows the files its item holds", () => {
    const view = replay(
      [
        { method: "item/started", params: { threadId: "t", item: { id: "call_patch_2", type: "fileChange", changes: [{ path: "/w/codex_patch.txt", kind: { type: "add" }, diff: "+hello\n" }], status: "inProgress" } } },
        { method: "item/fileChange/requestApproval", id: 0, params: { threadId: "t", itemId: "call_patch_2", reason: null, grantRoot: null } },
      ],
      "codex",
    );
    expect(view.requests[0]?.changes.map((c) => c.path)).toEqual(["/w/codex_patch.txt"]);
  });
});
