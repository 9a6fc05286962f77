import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { i18n } from "../../i18n";
import { installBridgeForTests, resetHub, type NativeBridge } from "../../native";
import type { AppSettings } from "../../native/records";
import { flushClientStores, patchClientStore, useClientStores } from "../clientStore";
import { afterOpen, resetOpenHolds } from "../opening";
import { useSettings } from "../settings";
import { useEngineModels } from "./models";
import claudeText from "./fixtures/claude-text.json";
import { sideRecordKeys } from "./record";
import {
  answerRequest,
  closeConversation,
  contextMeterOf,
  cycleChoice,
  cycleComposerMode,
  useKeyedChoices,
  conversation,
  ensureConversation,
  chooseRemembered,
  initialChoice,
  prewarmConversation,
  setChoice,
  flushEvents,
  renameConversation,
  rewindConversation,
  rewindPoint,
  routeEvent,
  sendMessage,
  startReview,
  setEngine,
  setSeenCheck,
  steerMessage,
  takeImagesBack,
  useConversations,
  useHiddenThreads,
} from "./index";
import { setUnsent, unsentOf, useUnsent } from "../keptUnsent";

// A bridge that records calls and answers as the daemon does.
function fakeDaemon(answers: Record<string, (args: Record<string, unknown>) => unknown>, transport: "web" | "desktop" = "web") {
  const calls: [string, Record<string, unknown>][] = [];
  const bridge: NativeBridge = {
    invoke: async (cmd, args) => {
      calls.push([cmd, (args ?? {}) as Record<string, unknown>]);
      const answer = answers[cmd];
      if (!answer) return null;
      return answer((args ?? {}) as Record<string, unknown>);
    },
    listen: () => () => {},
  };
  installBridgeForTests(bridge, transport);
  return calls;
}

const SESSION = "0cd8bc71-8ec9-40dc-bba1-d2b6f59cadd5";
const sent = { engine: "claude", sessionId: SESSION, turn: { id: "claude-turn-5ce4fcef-c728-45b1-9e53-25e434a50edd", status: "started" } };

// The recorded turn, under the thread id the page gave it.
function replayTurn(pageThread: string) {
  for (const e of claudeText as { params: Record<string, unknown> }[]) {
    const message = structuredClone(e);
    if (message.params.threadId === "claude-pending-1") message.params.threadId = pageThread;
    routeEvent("ws1", message);
  }
  flushEvents();
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => setSeenCheck(() => true));
afterEach(async () => {
  // A choice kept by this test is written now, to its own daemon, not a
  // moment later into the next test's calls.
  await flushClientStores();
  closeConversation("tab1");
  resetHub();
  installBridgeForTests(null);
});

describe("a conversation with Claude", () => {
  it("follows its thread to the session, and a message typed during the turn goes when it ends", async () => {
    const calls = fakeDaemon({ engine_send_message: () => sent });
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "claude" });
    await sendMessage("tab1", { text: "say Hello there, friend." });
    const first = calls.find(([cmd]) => cmd === "engine_send_message")![1];
    expect(first).toMatchObject({ engine: "claude", continueSession: false, sessionId: null });
    const pageThread = first.threadId as string;
    expect(pageThread).toMatch(/^claude-pending-/);

    await sendMessage("tab1", { text: "and then?" });
    expect(conversation("tab1")!.queue.map((q) => q.text)).toEqual(["and then?"]);

    replayTurn(pageThread);
    await tick();
    const c = conversation("tab1")!;
    expect(c.threadId).toBe(`claude:${SESSION}`);
    expect(c.view.items.filter((i) => i.kind === "agent").map((i) => (i as { text: string }).text)).toEqual(["Hello there, friend."]);
    // The waiting message went on in the same session.
    const sends = calls.filter(([cmd]) => cmd === "engine_send_message");
    expect(sends).toHaveLength(2);
    expect(sends[1]![1]).toMatchObject({ text: "and then?", continueSession: true, sessionId: SESSION, threadId: `claude:${SESSION}` });
    expect(conversation("tab1")!.queue).toEqual([]);
  });

  it("a turn that ends unseen marks the thread unread and notifies", async () => {
    const calls = fakeDaemon({ engine_send_message: () => sent });
    setSeenCheck(() => false);
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "claude" });
    await sendMessage("tab1", { text: "hi" });
    replayTurn(calls[0]![1].threadId as string);
    await tick();
    expect(conversation("tab1")!.unread).toBe(true);
    const notified = calls.find(([cmd]) => cmd === "plugin:notification|notify");
    expect(notified?.[1]).toMatchObject({ body: expect.any(String) });
  });

  it("the turn-end notification speaks the page's language without the conversation's view", async () => {
    await i18n.changeLanguage("zh");
    try {
      const calls = fakeDaemon({ engine_send_message: () => sent });
      setSeenCheck(() => false);
      ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "claude" });
      await sendMessage("tab1", { text: "hi" });
      replayTurn(calls[0]![1].threadId as string);
      await tick();
      const notified = calls.find(([cmd]) => cmd === "plugin:notification|notify");
      expect(notified?.[1]).toMatchObject({ body: "代理已完成。" });
    } finally {
      await i18n.changeLanguage("en");
    }
  });

  it("a session's start and its first event under the new id in one burst both arrive", () => {
    fakeDaemon({});
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "opencode" });
    useConversations.setState((s) => ({ byKey: { ...s.byKey, tab1: { ...s.byKey.tab1!, threadId: "opencode-pending-1", view: { ...s.byKey.tab1!.view, threadIds: ["opencode-pending-1"], status: "running" } } } }));
    routeEvent("ws1", { method: "thread/started", params: { engine: "opencode", sessionId: "ses_1", threadId: "opencode-pending-1" } });
    routeEvent("ws1", { method: "turn/error", params: { threadId: "opencode:ses_1", error: "Unexpected server error." } });
    flushEvents();
    const c = conversation("tab1")!;
    expect(c.view.status).toBe("idle");
    expect(c.view.items.at(-1)).toMatchObject({ kind: "notice", text: "Unexpected server error." });
  });

  it.each(["gemini", "opencode"] as const)("a %s turn that failed before the agent made a session leaves none to resume", async (engine) => {
    const answered = "0b7e3a52-9a1c-4d2e-8f6b-1c2d3e4f5a6b";
    const calls = fakeDaemon({ engine_send_message: () => ({ engine, sessionId: answered, turn: { id: `${engine}-turn-1`, status: "started" } }) });
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine });
    await sendMessage("tab1", { text: "hi" });
    const pageThread = calls.find(([cmd]) => cmd === "engine_send_message")![1].threadId as string;
    routeEvent("ws1", { method: "thread/started", params: { engine, sessionId: "pending", threadId: pageThread } });
    routeEvent("ws1", { method: "turn/error", params: { threadId: pageThread, error: "[GEMINI_FOLDER_UNTRUSTED] Gemini does not trust this folder yet." } });
    flushEvents();
    expect(conversation("tab1")!.view.sessionId).toBeNull();
    await sendMessage("tab1", { text: "again" });
    const sends = calls.filter(([cmd]) => cmd === "engine_send_message");
    expect(sends[1]![1]).toMatchObject({ text: "again", continueSession: false, sessionId: null });
  });

  it("events of other workspaces and threads leave it alone", () => {
    fakeDaemon({});
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "claude", sessionId: "claude:abc" });
    routeEvent("ws2", { method: "item/agentMessage/delta", params: { threadId: "claude:abc", itemId: "m", delta: "x" } });
    routeEvent("ws1", { method: "item/agentMessage/delta", params: { threadId: "claude:other", itemId: "m", delta: "y" } });
    routeEvent("ws1", { method: "item/agentMessage/delta", params: { threadId: "claude:abc", itemId: "m", delta: "z" } });
    flushEvents();
    expect(conversation("tab1")!.view.items.map((i) => (i as { text: string }).text)).toEqual(["z"]);
  });

  it("a conversation that takes up a thread between two events of one burst gets the later one", () => {
    fakeDaemon({});
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "claude", sessionId: "claude:abc" });
    routeEvent("ws1", { method: "item/agentMessage/delta", params: { threadId: "claude:abc", itemId: "m", delta: "a" } });
    routeEvent("ws1", { method: "item/agentMessage/delta", params: { threadId: "claude:late", itemId: "n", delta: "lost" } });
    ensureConversation("tab2", { workspaceId: "ws1", workspacePath: "/w", engine: "claude" });
    useConversations.setState((s) => ({ byKey: { ...s.byKey, tab2: { ...s.byKey.tab2!, view: { ...s.byKey.tab2!.view, threadIds: ["claude:late"] } } } }));
    routeEvent("ws1", { method: "item/agentMessage/delta", params: { threadId: "claude:late", itemId: "n", delta: "kept" } });
    routeEvent("ws1", { method: "item/agentMessage/delta", params: { threadId: "claude:abc", itemId: "m", delta: "b" } });
    flushEvents();
    expect(conversation("tab1")!.view.items.map((i) => (i as { text: string }).text)).toEqual(["ab"]);
    expect(conversation("tab2")!.view.items.map((i) => (i as { text: string }).text)).toEqual(["kept"]);
    closeConversation("tab2");
  });

  it("an answer the agent refuses stays with its reason", async () => {
    fakeDaemon({
      respond_to_server_request: () => {
        throw "unknown request_id for Claude approval: toolu_1";
      },
    });
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "claude", sessionId: "s1" });
    routeEvent("ws1", { id: "toolu_1", method: "item/fileChange/requestApproval", params: { threadId: "claude:s1", file_path: "a.txt", content: "x" } });
    flushEvents();
    const request = conversation("tab1")!.view.requests[0]!;
    await answerRequest("tab1", request, { decision: "accept" });
    expect(conversation("tab1")!.view.requests[0]).toMatchObject({ requestId: "toolu_1", answering: false, error: "unknown request_id for Claude approval: toolu_1" });
  });
});

type Items = ReturnType<typeof conversation> extends infer C ? (C extends { view: { items: infer I } } ? I : never) : never;
const user = (id: string, text: string) => ({ kind: "user" as const, id, text, images: [] });
const agent = (id: string, text: string) => ({ kind: "agent" as const, id, text, streaming: false, engine: "claude" as const });
const change = (id: string, path: string) => ({ kind: "fileChange" as const, id, changes: [{ path, kind: "add", diff: "" }], output: "", status: "completed" as const });

function seed(items: Items, extra: Record<string, unknown> = {}): void {
  useConversations.setState((s) => ({ byKey: { ...s.byKey, tab1: { ...s.byKey.tab1!, ...extra, view: { ...s.byKey.tab1!.view, ...(extra.view as object), items } } } }));
}

describe("rewinding", () => {
  const items: Items = [user("u1", "hi"), agent("a1", "hello"), user("u2", "write a.txt"), change("f1", "a.txt"), user("u3", "hi"), change("f2", "b.txt"), agent("a3", "ok")];

  it("cuts before the message and names what the dropped turns changed", () => {
    expect(rewindPoint(items, "u3")).toMatchObject({ turnIndex: 2, text: "hi", occurrence: 1, userCount: 3, changedFiles: ["b.txt"] });
    expect(rewindPoint(items, "u2")).toMatchObject({ turnIndex: 1, occurrence: 0, changedFiles: ["a.txt", "b.txt"] });
    expect(rewindPoint(items, "u2")!.kept.map((i) => i.id)).toEqual(["u1", "a1"]);
    // Nothing comes before the first message; an agent item is no target.
    expect(rewindPoint(items, "u1")).toBeNull();
    expect(rewindPoint(items, "a1")).toBeNull();
  });

  it("a Claude session forks before the transcript's own message, and the window saves the files first", async () => {
    const calls = fakeDaemon({
      load_claude_session: () => ({ messages: [{ id: "t-u1", role: "user", text: "hi" }, { id: "t-a1", role: "assistant", text: "hello" }, { id: "t-u2", role: "user", text: "write a.txt" }, { id: "t-u3", role: "user", text: "hi" }] }),
      export_rewind_files: () => ({ outputPath: "/x", filesPath: "/x/files", manifestPath: "/x/m.json", exportId: "e1", fileCount: 2 }),
      fork_claude_session_from_message: () => ({ sessionId: "s2", path: "/p" }),
    }, "desktop");
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "claude", sessionId: "s1" });
    await tick();
    seed(items);
    const text = await rewindConversation("tab1", "u2", { exportFiles: true, label: "Plan" });
    expect(text).toBe("write a.txt");
    const names = calls.map(([cmd]) => cmd);
    expect(names.indexOf("export_rewind_files")).toBeLessThan(names.indexOf("fork_claude_session_from_message"));
    expect(calls.find(([cmd]) => cmd === "export_rewind_files")![1]).toMatchObject({ engine: "claude", sessionId: "s1", targetMessageId: "t-u2", conversationLabel: "Plan", files: [{ path: "a.txt" }, { path: "b.txt" }] });
    expect(calls.find(([cmd]) => cmd === "fork_claude_session_from_message")![1]).toEqual({ workspacePath: "/w", sessionId: "s1", messageId: "t-u2" });
    const c = conversation("tab1")!;
    expect(c).toMatchObject({ threadId: "claude:s2", view: { sessionId: "s2", threadIds: ["claude:s2"] } });
    expect(c.view.items.map((i) => i.id)).toEqual(["u1", "a1"]);
    // The session rewound from is archived (after the fork), so one row names the conversation.
    expect(names.indexOf("archive_workspace_sessions")).toBeGreaterThan(names.indexOf("fork_claude_session_from_message"));
    expect(calls.find(([cmd]) => cmd === "archive_workspace_sessions")![1]).toEqual({ workspaceId: "ws1", sessionIds: ["claude:s1"] });
  });

  it("a Codex thread is replaced by the rewind's child; a refusal leaves the thread as it was", async () => {
    let refuse = false;
    const calls = fakeDaemon({
      resume_thread: () => ({ result: { thread: { id: "th1", turns: [] } } }),
      rewind_codex_thread: () => {
        if (refuse) throw "codex rewind fork did not return a child thread id";
        return { thread: { id: " th2 " }, deletedFiles: 1 };
      },
    });
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "codex", sessionId: "th1" });
    await tick();
    seed(items);
    refuse = true;
    await expect(rewindConversation("tab1", "u3", { exportFiles: false, label: "" })).rejects.toThrow(/did not return a child/);
    expect(conversation("tab1")!).toMatchObject({ threadId: "th1" });
    expect(conversation("tab1")!.view.items).toHaveLength(items.length);
    refuse = false;
    await rewindConversation("tab1", "u3", { exportFiles: false, label: "" });
    expect(calls.find(([cmd]) => cmd === "rewind_codex_thread")![1]).toMatchObject({
      workspaceId: "ws1",
      threadId: "th1",
      targetUserTurnIndex: 2,
      targetUserMessageText: "hi",
      targetUserMessageOccurrence: 1,
      localUserMessageCount: 3,
    });
    expect(calls.some(([cmd]) => cmd === "export_rewind_files")).toBe(false);
    expect(conversation("tab1")!).toMatchObject({ threadId: "th2", view: { threadIds: ["th2"] } });
  });

  it("is refused while a turn runs", async () => {
    fakeDaemon({});
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "codex", sessionId: "th1" });
    seed(items, { view: { status: "running" } });
    await expect(rewindConversation("tab1", "u3", { exportFiles: false, label: "" })).rejects.toThrow(/turn to end/);
  });
});

describe("titles", () => {
  it("a new Codex thread is named from its first message; a title given meanwhile stays", async () => {
    let release: (title: string) => void = () => {};
    const calls = fakeDaemon({
      start_thread: () => ({ result: { thread: { id: "th9" } } }),
      send_user_message: () => ({ result: { turn: { id: "turn1" } } }),
      generate_thread_title: () => new Promise((resolve) => (release = resolve)),
      set_thread_title: (args) => `${args.title}`,
    });
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "codex" });
    await sendMessage("tab1", { text: "fix the login form" });
    // Asked once the first turn ends, not beside it.
    expect(calls.some(([cmd]) => cmd === "generate_thread_title")).toBe(false);
    routeEvent("ws1", { method: "turn/completed", params: { threadId: "th9", turn: { id: "turn1", status: "completed" } } });
    flushEvents();
    expect(calls.find(([cmd]) => cmd === "generate_thread_title")![1]).toMatchObject({ workspaceId: "ws1", threadId: "th9", userMessage: "fix the login form" });
    release("Fix the login form");
    await tick();
    expect(conversation("tab1")!.view.title).toBe("Fix the login form");
    // Only the thread's first message asks for a title.
    useConversations.setState((s) => ({ byKey: { ...s.byKey, tab1: { ...s.byKey.tab1!, view: { ...s.byKey.tab1!.view, status: "idle" } } } }));
    await sendMessage("tab1", { text: "and the signup form" });
    expect(calls.filter(([cmd]) => cmd === "generate_thread_title")).toHaveLength(1);

    await renameConversation("tab1", "  Login work ");
    expect(calls.find(([cmd]) => cmd === "set_thread_title")![1]).toEqual({ workspaceId: "ws1", threadId: "th9", title: "Login work" });
    expect(conversation("tab1")!.view.title).toBe("Login work");
  });

  it("a Claude conversation without a session yet has nothing to rename", async () => {
    fakeDaemon({});
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "claude" });
    await expect(renameConversation("tab1", "x")).rejects.toThrow(/no thread/);
  });
});

describe("a shared session", () => {
  it("passes from Codex to Claude: each engine is bound, answers, and the conversation is stored after each turn", async () => {
    let claudeBinding = "claude-pending-shared-2";
    const calls = fakeDaemon(
      {
        load_shared_session: () => ({ id: "s1", threadId: "shared:s1", title: "Shared Session", selectedEngine: "codex", threadKind: "shared", items: [] }),
        set_shared_session_selected_engine: (a) => ({ threadId: "shared:s1", selectedEngine: a.selectedEngine, nativeThreadId: a.selectedEngine === "codex" ? "codex-pending-shared-1" : claudeBinding }),
        start_thread: () => ({ result: { thread: { id: "th1" } } }),
        update_shared_session_native_binding: (a) => {
          if (a.engine === "claude") claudeBinding = a.newNativeThreadId as string;
          return { threadId: "shared:s1", engine: a.engine, nativeThreadId: a.newNativeThreadId };
        },
        send_shared_session_message: (a) => ({ engine: a.engine, threadKind: "shared", turn: { id: a.engine === "codex" ? "t1" : sent.turn.id } }),
        sync_shared_session_snapshot: () => ({ threadId: "shared:s1", updatedAt: 1, lastTurnSeq: 1 }),
      },
      "desktop",
    );
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "claude", sharedThreadId: "shared:s1" });
    await tick();
    expect(conversation("tab1")).toMatchObject({ engine: "codex", shared: "shared:s1", loading: false });

    await sendMessage("tab1", { text: "plan it" });
    // The Codex thread is made first, so the turn's events are known by it.
    expect(calls.map(([cmd]) => cmd).slice(1)).toEqual(["set_shared_session_selected_engine", "start_thread", "update_shared_session_native_binding", "send_shared_session_message"]);
    expect(calls[3]![1]).toEqual({ workspaceId: "ws1", threadId: "shared:s1", engine: "codex", oldNativeThreadId: "codex-pending-shared-1", newNativeThreadId: "th1" });
    expect(calls[4]![1]).toMatchObject({ workspaceId: "ws1", threadId: "shared:s1", engine: "codex", text: "plan it" });
    routeEvent("ws1", { method: "item/agentMessage/delta", params: { threadId: "th1", itemId: "m1", delta: "Plan." } });
    routeEvent("ws1", { method: "item/completed", params: { threadId: "th1", item: { id: "m1", type: "agentMessage", text: "Plan." } } });
    routeEvent("ws1", { method: "turn/completed", params: { threadId: "th1", turn: { id: "t1", status: "completed" } } });
    flushEvents();
    await tick();
    const firstSync = calls.filter(([cmd]) => cmd === "sync_shared_session_snapshot").at(-1)![1];
    expect(firstSync).toMatchObject({ threadId: "shared:s1", selectedEngine: "codex" });
    expect(firstSync.items).toEqual([
      { kind: "message", role: "user", text: "plan it" },
      { kind: "message", role: "assistant", text: "Plan.", engineSource: "codex" },
    ]);

    // Claude takes over under its placeholder binding; its session is bound after the turn.
    setEngine("tab1", "claude");
    await sendMessage("tab1", { text: "say Hello there, friend." });
    expect(calls.filter(([cmd]) => cmd === "send_shared_session_message").at(-1)![1]).toMatchObject({ engine: "claude", text: "say Hello there, friend." });
    replayTurn("claude-pending-shared-2");
    await tick();
    await tick();
    expect(calls.filter(([cmd]) => cmd === "update_shared_session_native_binding").at(-1)![1]).toEqual({
      workspaceId: "ws1",
      threadId: "shared:s1",
      engine: "claude",
      oldNativeThreadId: "claude-pending-shared-2",
      newNativeThreadId: `claude:${SESSION}`,
    });
    const lastSync = calls.filter(([cmd]) => cmd === "sync_shared_session_snapshot").at(-1)![1];
    expect(lastSync.selectedEngine).toBe("claude");
    expect((lastSync.items as { engineSource?: string }[]).map((i) => i.engineSource ?? "user")).toEqual(["user", "codex", "user", "claude"]);
    expect(conversation("tab1")!.answeredBy).toEqual(["codex", "claude"]);
  });

  it("a message typed during a turn goes once that turn is stored", async () => {
    let release: () => void = () => {};
    const calls = fakeDaemon(
      {
        load_shared_session: () => ({ id: "s1", threadId: "shared:s1", title: "Shared Session", selectedEngine: "codex", items: [] }),
        set_shared_session_selected_engine: () => ({ nativeThreadId: "th1" }),
        send_shared_session_message: () => ({ turn: { id: "t1" } }),
        sync_shared_session_snapshot: () => new Promise((resolve) => (release = () => resolve({}))),
      },
      "desktop",
    );
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "codex", sharedThreadId: "shared:s1" });
    await tick();
    await sendMessage("tab1", { text: "first" });
    await sendMessage("tab1", { text: "second" });
    routeEvent("ws1", { method: "turn/completed", params: { threadId: "th1", turn: { id: "t1", status: "completed" } } });
    flushEvents();
    await tick();
    const sends = () => calls.filter(([cmd]) => cmd === "send_shared_session_message").map(([, a]) => a.text);
    expect(sends()).toEqual(["first"]);
    release();
    await tick();
    await tick();
    expect(sends()).toEqual(["first", "second"]);
  });
});

describe("events of the workspace's runtime", () => {
  afterEach(() => closeConversation("tab2"));
  it("reach its Codex conversations, not the others; a background thread stays out of sight", () => {
    fakeDaemon({});
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "codex", sessionId: "thr-1" });
    ensureConversation("tab2", { workspaceId: "ws1", workspacePath: "/w", engine: "claude" });
    routeEvent("ws1", { method: "codex/connected", params: { workspaceId: "ws1" } });
    routeEvent("ws1", { method: "codex/stderr", params: { message: "warning: config" } });
    routeEvent("ws1", { method: "codex/backgroundThread", params: { threadId: "thr-helper", action: "hide" } });
    routeEvent("ws1", { method: "turn/started", params: { threadId: "thr-helper", turnId: "h" } });
    flushEvents();
    expect(conversation("tab1")!.view).toMatchObject({ runtime: { state: "connected" }, stderr: ["warning: config"], status: "idle" });
    expect(conversation("tab2")!.view).toMatchObject({ runtime: null, stderr: [] });
    expect(useHiddenThreads.getState().ids["thr-helper"]).toBe(true);
  });
});

describe("Claude's context meter", () => {
  it.each([
    ["new, cached and written tokens all count", { input_tokens: 10, cache_read_input_tokens: 90_000, cache_creation_input_tokens: 9_990, output_tokens: 10_000, model: "claude-sonnet" }, null, { used: 110_000, window: 200_000 }],
    ["a model asked for with [1m] has the long window", { input_tokens: 5, output_tokens: 5, model: "" }, "sonnet[1m]", { used: 10, window: 1_000_000 }],
    ["more than the short window can hold means the long one", { input_tokens: 250_000, model: "x" }, null, { used: 250_000, window: 1_000_000 }],
  ])("%s", (_name, answer, chosen, expected) => expect(contextMeterOf(answer, chosen)).toMatchObject(expected));
  it.each([[null], [{}], [{ input_tokens: -4 }], ["text"]])("no usage, no meter: %j", (answer) => expect(contextMeterOf(answer)).toBeNull());
});

describe("a new conversation's choices", () => {
  afterEach(() => useSettings.setState({ settings: null }));
  it("take the model and effort last chosen, the model only for its own engine", () => {
    useSettings.setState({ settings: { defaultAccessMode: "read-only", lastComposerModelId: "opus", lastComposerReasoningEffort: "high" } as unknown as AppSettings });
    patchClientStore("composer", { lastModelEngine: "claude" });
    expect(initialChoice("claude")).toMatchObject({ model: "opus", effort: "high", accessMode: "read-only" });
    expect(initialChoice("codex")).toMatchObject({ model: null, effort: "high" });
    useSettings.setState({ settings: { lastComposerReasoningEffort: "ultra" } as unknown as AppSettings });
    expect(initialChoice("claude").effort).toBeNull();
  });

  it("keeps each engine's own model and effort, and sends no engine a model typed for another", async () => {
    useSettings.setState({ settings: {} as unknown as AppSettings });
    const calls = fakeDaemon({ engine_send_message: () => sent });
    useEngineModels.setState({ lists: { claude: [{ model: "sonnet", label: "Sonnet", description: null, isDefault: true }] }, errors: {} });
    ensureConversation("oc", { workspaceId: "ws1", workspacePath: "/w", engine: "opencode" });
    await chooseRemembered("oc", { model: "openai/gpt-5.3-codex", effort: "high" });
    ensureConversation("cl", { workspaceId: "ws1", workspacePath: "/w", engine: "claude" });
    expect(conversation("cl")!.choice).toMatchObject({ model: null, effort: null });
    expect(conversation("oc")!.choice).toMatchObject({ model: "openai/gpt-5.3-codex", effort: "high" });
    // The OpenCode conversation switched to Claude takes Claude's choices.
    setEngine("oc", "claude");
    expect(conversation("oc")!.choice).toMatchObject({ model: null, effort: null });
    // A model chosen for another engine is held back from one that does not list it.
    setChoice("oc", { model: "openai/gpt-5.3-codex", modelEngine: "opencode" });
    await sendMessage("oc", { text: "hi" });
    const sends = calls.filter(([cmd]) => cmd === "engine_send_message").map(([, args]) => args.model);
    expect(sends).toEqual([null]);
    // A model Claude lists, or one typed in a Claude composer, is sent.
    await chooseRemembered("cl", { model: "my-proxy-model" });
    await sendMessage("cl", { text: "hi" });
    expect(calls.filter(([cmd]) => cmd === "engine_send_message").at(-1)![1].model).toBe("my-proxy-model");
    expect(initialChoice("claude").model).toBe("my-proxy-model");
    expect(initialChoice("opencode").model).toBe("openai/gpt-5.3-codex");
    closeConversation("oc");
    closeConversation("cl");
    useClientStores.setState({ docs: {} });
  });
});

describe("a turn that cannot start", () => {
  afterEach(() => setUnsent("ws1", "tab1", ""));
  // The send's answer is held until the test lets it go, so a message can be
  // queued while it is on its way; then it is refused (Codex's answer) or
  // stopped (the CLI session's error).
  const cases = [
    {
      name: "a message Codex refuses",
      engine: "codex" as const,
      command: "send_user_message",
      begin: () => sendMessage("tab1", { text: "first" }),
      end: () => ({ error: { message: "thread not found: th1" } }),
      error: /^Codex did not start the turn: thread not found: th1$/,
      box: "first\n\nsecond\n\nthird\n\ntyped since",
    },
    {
      name: "a message stopped while it started",
      engine: "claude" as const,
      command: "engine_send_message",
      begin: () => sendMessage("tab1", { text: "first" }),
      end: () => {
        throw "Session stopped";
      },
      error: null,
      // The person stopped that one: only what waited comes back.
      box: "second\n\nthird\n\ntyped since",
    },
    {
      name: "a review Codex refuses",
      engine: "codex" as const,
      command: "start_review",
      begin: () => startReview("tab1", { type: "uncommittedChanges" }).catch(() => undefined),
      end: () => ({ error: "thread not found: th1" }),
      error: null,
      box: "second\n\nthird\n\ntyped since",
    },
  ];
  it.each(cases)("$name: it and the messages waiting behind it go back to the box, before what is typed there, with their images", async ({ engine, command, begin, end, error, box }) => {
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const calls = fakeDaemon({
      [command]: async () => {
        await held;
        return end();
      },
    });
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine, sessionId: "th1" });
    const sending = begin();
    await tick();
    await sendMessage("tab1", { text: "second", images: ["data:image/png;base64,AA=="] });
    await sendMessage("tab1", { text: "third" });
    setUnsent("ws1", "tab1", "typed since");
    expect(conversation("tab1")!.queue.map((q) => q.text)).toEqual(["second", "third"]);
    release();
    await sending;
    const c = conversation("tab1")!;
    expect(c.view.status).toBe("idle");
    if (error) expect(c.error).toMatch(error);
    else expect(c.error).toBeNull();
    expect(c.queue).toEqual([]);
    expect(unsentOf(useUnsent.getState().byWorkspace, "ws1", "tab1")).toBe(box);
    expect(c.backInBox).toBe(box.split("\n\n").length - 1);
    expect(takeImagesBack("tab1")).toEqual(["data:image/png;base64,AA=="]);
    expect(takeImagesBack("tab1")).toEqual([]);
    // Nothing more was sent blindly.
    expect(calls.filter(([cmd]) => cmd === command)).toHaveLength(1);
    // The next send clears the words.
    fakeDaemon({ send_user_message: () => ({ result: { turn: { id: "t2" } } }), engine_send_message: () => sent });
    await sendMessage("tab1", { text: "again" });
    expect(conversation("tab1")!.backInBox).toBe(0);
  });
});

describe("steering a running turn", () => {
  it("puts the message before the others waiting and stops the turn, so it goes next", async () => {
    const calls = fakeDaemon({ engine_send_message: () => sent, engine_interrupt_turn: () => null });
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "claude" });
    await sendMessage("tab1", { text: "first" });
    useConversations.setState((s) => ({ byKey: { ...s.byKey, tab1: { ...s.byKey.tab1!, view: { ...s.byKey.tab1!.view, turnId: "turn-1", status: "running" } } } }));
    await sendMessage("tab1", { text: "queued earlier" });
    await steerMessage("tab1", { text: "steer now" });
    expect(conversation("tab1")!.queue.map((q) => q.text)).toEqual(["steer now", "queued earlier"]);
    expect(calls.find(([cmd]) => cmd === "engine_interrupt_turn")?.[1]).toMatchObject({ workspaceId: "ws1", turnId: "turn-1", engine: "claude" });
  });
});

describe("Claude warmed ahead, Codex's collaboration mode as an experiment", () => {
  afterEach(() => useSettings.setState({ settings: null }));
  it("warms Claude once per set of choices, never another engine", async () => {
    const calls = fakeDaemon({ engine_prewarm: () => ({ engine: "claude", prewarmedSessionId: null }) });
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "claude" });
    await prewarmConversation("tab1");
    await prewarmConversation("tab1");
    setChoice("tab1", { model: "opus" });
    await prewarmConversation("tab1");
    const warmed = calls.filter(([cmd]) => cmd === "engine_prewarm").map(([, a]) => a);
    expect(warmed).toEqual([
      expect.objectContaining({ workspaceId: "ws1", model: null, continueSession: false }),
      expect.objectContaining({ model: "opus" }),
    ]);
    setEngine("tab1", "codex");
    await prewarmConversation("tab1");
    expect(calls.filter(([cmd]) => cmd === "engine_prewarm")).toHaveLength(2);
  });

  it("warms a stored session's Claude once its history is in and painted, whether it loaded or failed", async () => {
    // The frames by hand: the warm-up waits for the one that paints the rows.
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (run: FrameRequestCallback) => frames.push(run));
    onTestFinished(() => void vi.unstubAllGlobals());
    for (const fails of [false, true]) {
      let answer: (value: unknown) => void = () => {};
      let refuse: (error: unknown) => void = () => {};
      const calls = fakeDaemon({
        load_claude_session: () =>
          new Promise((resolve, reject) => {
            answer = resolve;
            refuse = reject;
          }),
        engine_prewarm: () => ({ engine: "claude", prewarmedSessionId: "s1" }),
      });
      const key = `stored-${fails}`;
      ensureConversation(key, { workspaceId: "ws1", workspacePath: "/w", engine: "claude", sessionId: "s1" });
      await prewarmConversation(key);
      expect(calls.filter(([cmd]) => cmd === "engine_prewarm")).toHaveLength(0);
      if (fails) refuse("[SESSION_NOT_FOUND] gone");
      else answer({ messages: [{ id: "u1", role: "user", text: "hello" }] });
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(conversation(key)!.loading).toBe(false);
      expect(calls.filter(([cmd]) => cmd === "engine_prewarm")).toHaveLength(0);
      frames.splice(0).forEach((run) => run(performance.now()));
      await vi.waitFor(() =>
        expect(calls.filter(([cmd]) => cmd === "engine_prewarm").map(([, a]) => a)).toEqual([expect.objectContaining({ continueSession: true, sessionId: "s1" })]),
      );
      closeConversation(key);
    }
  });

  it("holds the client stores' writes and what waits for an open until every stored session opening has painted, loaded or failed", async () => {
    // Opens of earlier tests (whose loads never answered) hold no longer.
    resetOpenHolds();
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (run: FrameRequestCallback) => frames.push(run));
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    onTestFinished(() => {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    });
    const paint = async () => {
      frames.splice(0).forEach((run) => run(performance.now()));
      await vi.advanceTimersByTimeAsync(0);
    };
    for (const fails of [false, true]) {
      const answers = new Map<string, [(value: unknown) => void, (error: unknown) => void]>();
      const calls = fakeDaemon(
        {
          load_claude_session: (args) => new Promise((resolve, reject) => void answers.set(String(args.sessionId), [resolve, reject])),
          client_store_patch: () => null,
        },
        "desktop",
      );
      // The layout's writes (other tests leave writes of their own stores).
      const writes = () => calls.filter(([cmd, a]) => cmd === "client_store_patch" && a.store === "layout").map(([, a]) => a);
      ensureConversation("first", { workspaceId: "ws1", workspacePath: "/w", engine: "claude", sessionId: "s1" });
      ensureConversation("second", { workspaceId: "ws1", workspacePath: "/w", engine: "claude", sessionId: "s2" });
      const ran: string[] = [];
      afterOpen(() => ran.push("models"));
      const takeBack = afterOpen(() => ran.push("taken back"));
      takeBack();
      patchClientStore("layout", { held: fails });
      // Past the stores' own wait: the write is due, but the loads run.
      await vi.advanceTimersByTimeAsync(200);
      expect([ran, writes()]).toEqual([[], []]);
      const settle = (id: string) => {
        const [resolve, reject] = answers.get(id)!;
        if (fails) reject("[SESSION_NOT_FOUND] gone");
        else resolve({ messages: [{ id: `u-${id}`, role: "user", text: "hello" }] });
      };
      settle("s1");
      await vi.advanceTimersByTimeAsync(0);
      await paint();
      // One of the two is painted; the other still loads.
      expect([ran, writes()]).toEqual([[], []]);
      settle("s2");
      await vi.advanceTimersByTimeAsync(0);
      expect(conversation("second")!.loading).toBe(false);
      expect([ran, writes()]).toEqual([[], []]);
      await paint();
      expect(ran).toEqual(["models"]);
      expect(writes()).toEqual([{ store: "layout", patch: { held: fails, schemaVersion: 1 } }]);
      // With nothing opening, it runs at once.
      afterOpen(() => ran.push("later"));
      expect(ran).toEqual(["models", "later"]);
      closeConversation("first");
      closeConversation("second");
    }
  });

  it.each([
    [false, null],
    [true, { mode: "plan" }],
  ])("with the experiment %s, a Plan turn asks for %j", async (on, expected) => {
    useSettings.setState({ settings: { experimentalCollaborationModesEnabled: on } as unknown as AppSettings });
    const calls = fakeDaemon({ send_user_message: () => ({ result: { turn: { id: "t1" } } }) });
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "codex", sessionId: "th1" });
    setChoice("tab1", { collaboration: "plan" });
    await sendMessage("tab1", { text: "plan it" });
    expect(calls.find(([cmd]) => cmd === "send_user_message")![1].collaborationMode).toEqual(expected);
  });
});

describe("a session's composer choices", () => {
  afterEach(() => {
    closeConversation("tab2");
    useClientStores.setState({ docs: {}, loaded: {} });
  });

  it("are kept once the agent names the session, and taken again when the session is opened", async () => {
    const calls = fakeDaemon({ engine_send_message: () => sent });
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "claude" });
    setChoice("tab1", { accessMode: "read-only", effort: "high" });
    await sendMessage("tab1", { text: "say Hello there, friend." });
    replayTurn(calls.find(([cmd]) => cmd === "engine_send_message")![1].threadId as string);
    await tick();
    expect(conversation("tab1")!.view.sessionId).toBe(SESSION);
    // A reload: the tab opens the session by its id, in the choices made for it.
    closeConversation("tab1");
    ensureConversation("tab2", { workspaceId: "ws1", workspacePath: "/w", engine: "claude", sessionId: `claude:${SESSION}` });
    expect(conversation("tab2")!.choice).toMatchObject({ accessMode: "read-only", effort: "high" });
    // A later change of the reopened session is kept too; another workspace's
    // session of the same id is not this one.
    setChoice("tab2", { accessMode: "full-access" });
    closeConversation("tab2");
    ensureConversation("tab2", { workspaceId: "ws1", workspacePath: "/w", engine: "claude", sessionId: SESSION });
    expect(conversation("tab2")!.choice.accessMode).toBe("full-access");
    closeConversation("tab2");
    ensureConversation("tab2", { workspaceId: "ws2", workspacePath: "/v", engine: "claude", sessionId: SESSION });
    expect(conversation("tab2")!.choice.accessMode).toBe(initialChoice("claude").accessMode);
  });

  it("are kept per session, so a browser's patch of one session leaves another's alone", () => {
    fakeDaemon({});
    // What another browser kept for its session, and this browser's own.
    patchClientStore("composer", { [`choiceOf:ws1\ncodex:thr_other`]: { accessMode: "default", model: null, effort: null, collaboration: "default", at: 1 } });
    ensureConversation("tab2", { workspaceId: "ws1", workspacePath: "/w", engine: "codex", sessionId: "thr_mine" });
    setChoice("tab2", { accessMode: "read-only" });
    const doc = useClientStores.getState().docs.composer ?? {};
    expect(doc[`choiceOf:ws1\ncodex:thr_mine`]).toMatchObject({ accessMode: "read-only" });
    expect(doc[`choiceOf:ws1\ncodex:thr_other`]).toMatchObject({ accessMode: "default" });
    expect(doc.choicesBySession).toBeUndefined();
    closeConversation("tab2");
    ensureConversation("tab2", { workspaceId: "ws1", workspacePath: "/w", engine: "codex", sessionId: "thr_other" });
    expect(conversation("tab2")!.choice.accessMode).toBe("default");
  });

  it("a kept choice the composer no longer knows is not taken", () => {
    fakeDaemon({});
    patchClientStore("composer", { choicesBySession: { [`ws1\nclaude:${SESSION}`]: { accessMode: "yolo", effort: "high" }, [`ws1\ncodex:thr_1`]: { accessMode: "read-only", effort: "extreme", model: 5 } } });
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "claude", sessionId: SESSION });
    expect(conversation("tab1")!.choice.accessMode).toBe(initialChoice("claude").accessMode);
    ensureConversation("tab2", { workspaceId: "ws1", workspacePath: "/w", engine: "codex", sessionId: "thr_1" });
    expect(conversation("tab2")!.choice).toMatchObject({ accessMode: "read-only", effort: null, model: null });
  });
});

describe("the composer's mode key", () => {
  // Codex's collaboration mode where that experiment is on, round and round.
  // Elsewhere the key changes nothing and is left to move the focus back: a
  // step back through the fields never raises the access mode.
  it.each([
    ["claude", false, []],
    ["gemini", true, []],
    ["codex", false, []],
    ["codex", true, ["plan", "default"]],
  ] as const)("%s with the collaboration experiment %s cycles %j", (engine, on, steps) => {
    useSettings.setState({ settings: { experimentalCollaborationModesEnabled: on } as unknown as AppSettings });
    fakeDaemon({});
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine });
    setChoice("tab1", { accessMode: "default", collaboration: "default" });
    const presses = steps.length || 2;
    const seen = Array.from({ length: presses }, () => (cycleComposerMode("tab1") ? conversation("tab1")!.choice.collaboration : null)).filter((v) => v !== null);
    expect(seen).toEqual(steps);
    expect(conversation("tab1")!.choice.accessMode).toBe("default");
  });

  it("a cycle by key is said: the access mode's new value, or that an engine has no other model", () => {
    fakeDaemon({});
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "claude" });
    setChoice("tab1", { accessMode: "default" });
    cycleChoice("tab1", "access");
    expect(useKeyedChoices.getState().byKey.tab1).toMatchObject({ what: "access", value: "read-only", unchanged: false });
    cycleChoice("tab1", "model", []);
    expect(useKeyedChoices.getState().byKey.tab1).toMatchObject({ what: "model", unchanged: true });
  });

  it("the model key steps through what the menu offers, and keeps the field's words where it offers one or none", () => {
    fakeDaemon({});
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "claude" });
    const cases: [string, string | null, string[], string | null, boolean, string?][] = [
      ["the default field goes to the first offered", null, ["opus-x", "sonnet-x"], "opus-x", false],
      ["on to the next", "opus-x", ["opus-x", "sonnet-x"], "sonnet-x", false],
      ["round from the last", "sonnet-x", ["opus-x", "sonnet-x"], "opus-x", false],
      ["a typed model goes to the first offered", "my-model", ["opus-x", "sonnet-x"], "opus-x", false],
      ["one offered: the default field stays", null, ["opus-x"], null, true],
      ["one offered: a typed model stays", "my-model", ["opus-x"], "my-model", true],
      ["none offered (Claude without models in its settings)", "my-model", [], "my-model", true],
      // Codex's configured model runs when the field is empty: the first step leaves it.
      ["the default field, Codex's configured model known, goes on from it", null, ["a-x", "gpt-cfg", "b-x"], "b-x", false, "gpt-cfg"],
      ["the configured model last: round to the first", null, ["a-x", "gpt-cfg"], "a-x", false, "gpt-cfg"],
      ["a chosen model goes on from itself, not the configured one", "a-x", ["a-x", "gpt-cfg", "b-x"], "gpt-cfg", false, "gpt-cfg"],
    ];
    for (const [name, from, offered, to, unchanged, configured] of cases) {
      setChoice("tab1", { model: from });
      cycleChoice("tab1", "model", offered, configured ?? null);
      expect([name, conversation("tab1")!.choice.model, useKeyedChoices.getState().byKey.tab1?.unchanged]).toEqual([name, to, unchanged]);
    }
  });
});

describe("closing a conversation", () => {
  afterEach(() => {
    for (const key of ["tab2", "fresh1", "fresh2"]) closeConversation(key);
  });

  it("leaves nothing of it to the tab opened next under its key", async () => {
    const calls = fakeDaemon({
      start_thread: () => ({ result: { thread: { id: "th9" } } }),
      send_user_message: () => ({ result: { turn: { id: "turn1" } } }),
      // No session in the answer: the conversation learns it from its events.
      engine_send_message: () => ({ engine: "claude", turn: { id: "claude-turn-1", status: "started" } }),
      engine_prewarm: () => ({ engine: "claude", prewarmedSessionId: null }),
      generate_thread_title: () => "A title",
    });
    const codex = { workspaceId: "ws1", workspacePath: "/w", engine: "codex" } as const;
    const claude = { workspaceId: "ws1", workspacePath: "/w", engine: "claude" } as const;
    // A Codex thread waiting for its first turn's end to be named, that end
    // routed but not folded yet.
    ensureConversation("tab1", codex);
    await sendMessage("tab1", { text: "fix the login form" });
    routeEvent("ws1", { method: "turn/completed", params: { threadId: "th9", turn: { id: "turn1", status: "completed" } } });
    // A warmed Claude whose session's start and first words are routed but not folded.
    ensureConversation("tab2", claude);
    await prewarmConversation("tab2");
    await sendMessage("tab2", { text: "say Hello there, friend." });
    const pageThread = calls.find(([cmd]) => cmd === "engine_send_message")![1].threadId as string;
    for (const e of (claudeText as { params: Record<string, unknown> }[]).slice(0, 5)) {
      const message = structuredClone(e);
      if (message.params.threadId === "claude-pending-1") message.params.threadId = pageThread;
      routeEvent("ws1", message);
    }
    expect(sideRecordKeys().sort()).toEqual(["tab1", "tab2"]);

    closeConversation("tab1");
    closeConversation("tab2");
    expect(sideRecordKeys()).toEqual([]);

    // Opened again, each is what a tab never used before would be.
    ensureConversation("tab1", codex);
    ensureConversation("tab2", claude);
    ensureConversation("fresh1", codex);
    ensureConversation("fresh2", claude);
    flushEvents();
    routeEvent("ws1", { method: "item/agentMessage/delta", params: { delta: "late", itemId: "i1", threadId: `claude:${SESSION}` } });
    flushEvents();
    await tick();
    expect({ ...conversation("tab1")!, key: "fresh1" }).toEqual(conversation("fresh1"));
    expect({ ...conversation("tab2")!, key: "fresh2" }).toEqual(conversation("fresh2"));
    expect(calls.some(([cmd]) => cmd === "generate_thread_title")).toBe(false);
    await prewarmConversation("tab2");
    expect(calls.filter(([cmd]) => cmd === "engine_prewarm")).toHaveLength(2);
  });
});
