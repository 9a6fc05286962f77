import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installBridgeForTests, resetHub, type NativeBridge } from "../native";
import claudeText from "./conversationsFixtures/claude-text.json";
import {
  answerRequest,
  closeConversation,
  conversation,
  ensureConversation,
  flushEvents,
  routeEvent,
  sendMessage,
  setSeenCheck,
} from "./conversations";

// A bridge that records calls and answers as the daemon does.
function fakeDaemon(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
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
  installBridgeForTests(bridge, "web");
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
afterEach(() => {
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

  it("events of other workspaces and threads leave it alone", () => {
    fakeDaemon({});
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "claude", sessionId: "claude:abc" });
    routeEvent("ws2", { method: "item/agentMessage/delta", params: { threadId: "claude:abc", itemId: "m", delta: "x" } });
    routeEvent("ws1", { method: "item/agentMessage/delta", params: { threadId: "claude:other", itemId: "m", delta: "y" } });
    routeEvent("ws1", { method: "item/agentMessage/delta", params: { threadId: "claude:abc", itemId: "m", delta: "z" } });
    flushEvents();
    expect(conversation("tab1")!.view.items.map((i) => (i as { text: string }).text)).toEqual(["z"]);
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
