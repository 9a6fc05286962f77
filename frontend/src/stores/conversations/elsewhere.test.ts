import { afterEach, describe, expect, it } from "vitest";
import { installBridgeForTests, type NativeBridge } from "../../native";
import { readRecentSessionsSettled } from "../sessionCatalog/recent";
import { DEFAULT_CHOICE } from "./choices";
import { awaitedElsewhere, noteTurnEvent, useElsewhere } from "./elsewhere";
import type { Conversation } from "./record";
import { emptyView } from "./reducer";
import { useConversations } from "./state";

const changes = (ws: string) => useElsewhere.getState().byWorkspace[ws]?.changes ?? 0;

afterEach(() => {
  useElsewhere.setState({ byWorkspace: {} });
  useConversations.setState({ byKey: {} });
  installBridgeForTests(null);
});

describe("the turns of a conversation another page runs", () => {
  // Each row: the events heard, in order, and the sessions the lists then
  // wait for and how often they read again.
  const cases: { name: string; events: unknown[]; awaited: string[]; reads: number }[] = [
    {
      name: "Claude names its session as the turn starts, under the other page's pending thread",
      events: [
        { method: "thread/started", params: { threadId: "claude-pending-abc-1", sessionId: "s1", engine: "claude" } },
        { method: "item/agentMessage/delta", params: { threadId: "claude-pending-abc-1", delta: "Hi" } },
        { method: "turn/completed", params: { threadId: "claude-pending-abc-1" } },
      ],
      awaited: ["claude:s1"],
      reads: 2,
    },
    { name: "Codex's thread is its session", events: [{ method: "thread/started", params: { thread: { id: "thr_1" } } }], awaited: ["codex:thr_1"], reads: 1 },
    { name: "a later turn ends under the session's own thread", events: [{ method: "turn/error", params: { threadId: "gemini:g1", error: "no" } }], awaited: ["gemini:g1"], reads: 1 },
    { name: "a turn whose session never started is read for, waited for by none", events: [{ method: "turn/completed", params: { threadId: "opencode-pending-x-2" } }], awaited: [], reads: 1 },
    { name: "what streams between is no change", events: [{ method: "item/started", params: { threadId: "thr_2" } }, { method: "turn/started", params: { threadId: "thr_2" } }], awaited: [], reads: 0 },
    { name: "a pending session id names nothing yet", events: [{ method: "thread/started", params: { threadId: "claude-pending-y-1", sessionId: "pending", engine: "claude" } }], awaited: [], reads: 1 },
  ];
  for (const { name, events, awaited, reads } of cases)
    it(name, () => {
      for (const message of events) noteTurnEvent("ws", message);
      expect(awaitedElsewhere("ws")).toEqual(awaited);
      expect(changes("ws")).toBe(reads);
      expect(changes("other")).toBe(0);
    });

  it("are not those of a conversation held here, by its thread or its session", () => {
    useConversations.setState({
      byKey: {
        a: { key: "a", workspaceId: "ws", engine: "codex", threadId: "thr_mine", shared: null, choice: DEFAULT_CHOICE, view: emptyView(["thr_mine"]) } as Conversation,
        b: { key: "b", workspaceId: "ws", engine: "claude", threadId: "claude-pending-z-1", shared: null, choice: DEFAULT_CHOICE, view: { ...emptyView(["claude-pending-z-1"]), sessionId: "s9" } } as Conversation,
      },
    });
    noteTurnEvent("ws", { method: "thread/started", params: { thread: { id: "thr_mine" } } });
    noteTurnEvent("ws", { method: "thread/started", params: { threadId: "claude-pending-z-1", sessionId: "s9", engine: "claude" } });
    noteTurnEvent("ws", { method: "turn/completed", params: { threadId: "claude:s9" } });
    expect(awaitedElsewhere("ws")).toEqual([]);
    expect(changes("ws")).toBe(0);
    // The same thread in another workspace is no conversation here.
    noteTurnEvent("ws2", { method: "thread/started", params: { thread: { id: "thr_mine" } } });
    expect(awaitedElsewhere("ws2")).toEqual(["codex:thr_mine"]);
  });

  it("are waited for by the recent sessions until the catalog lists them, and then no more", async () => {
    let reads = 0;
    const bridge: NativeBridge = {
      invoke: async (cmd) => {
        if (cmd !== "list_workspace_sessions") return {};
        reads++;
        const ids = reads < 3 ? ["older"] : ["thr_else", "older"];
        return { data: ids.map((sessionId) => ({ sessionId, engine: "codex", title: sessionId })), nextCursor: null };
      },
      listen: () => () => {},
    };
    installBridgeForTests(bridge, "web");
    noteTurnEvent("ws", { method: "thread/started", params: { thread: { id: "thr_else" } } });
    const { entries } = await readRecentSessionsSettled("ws", 5, () => true);
    expect(entries.map((e) => e.sessionId)).toEqual(["thr_else", "older"]);
    expect(reads).toBe(3);
    expect(awaitedElsewhere("ws")).toEqual([]);
    await readRecentSessionsSettled("ws", 5, () => true);
    expect(reads).toBe(4);
  });
});
