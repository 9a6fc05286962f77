import { afterEach, describe, expect, it, vi } from "vitest";
import { installBridgeForTests, type NativeBridge } from "../../native";
import { forgetListed, noteListed } from "../sessionCatalog/listed";
import { DEFAULT_CHOICE } from "./choices";
import { useElsewhere } from "./elsewhere";
import { GONE_CHECK_BOUND_MS, GONE_RECHECK_MS, lookWhetherGone } from "./gone";
import { addConversation, conversation, type Conversation } from "./record";
import { emptyView } from "./reducer";
import { sendMessage } from "./sending";
import { useConversations } from "./state";

// A daemon whose catalog answers `listed` for every search (with the page's
// other fields `page`), or fails.
function fakeDaemon(listed: { sessionId: string; engine: string; archivedAt?: number }[] | Error, page: Record<string, unknown> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const bridge: NativeBridge = {
    invoke: async (cmd, args) => {
      calls.push([cmd, (args ?? {}) as Record<string, unknown>]);
      if (cmd === "list_workspace_sessions") {
        if (listed instanceof Error) throw listed;
        return { data: listed.map((e) => ({ ...e, title: "t" })), nextCursor: null, ...page };
      }
      if (cmd === "engine_send_message") return { engine: "claude", sessionId: "s1", turn: { id: "turn-1" } };
      return null;
    },
    listen: () => () => {},
  };
  installBridgeForTests(bridge, "web");
  return calls;
}

// A daemon whose catalog answers each search with `listing()`; the commands it was asked, in order.
function catalogAnswering(listing: () => unknown): string[] {
  const calls: string[] = [];
  installBridgeForTests(
    {
      invoke: async (cmd) => {
        calls.push(cmd);
        if (cmd === "list_workspace_sessions") return listing();
        if (cmd === "engine_send_message") return { engine: "claude", sessionId: "s1", turn: { id: "turn-1" } };
        return null;
      },
      listen: () => () => {},
    },
    "web",
  );
  return calls;
}

function openClaude(key = "tab") {
  addConversation({
    key,
    workspaceId: "ws",
    workspacePath: "/w",
    engine: "claude",
    threadId: "claude:s1",
    view: { ...emptyView(["claude:s1"]), sessionId: "s1", turnsEnded: 1 },
    queue: [],
    sending: false,
    loading: false,
    error: null,
    unread: false,
    answeredBy: ["claude"],
    choice: DEFAULT_CHOICE,
    shared: null,
  } as Conversation);
}

const sends = (calls: [string, unknown][]) => calls.filter(([cmd]) => cmd === "engine_send_message").length;

afterEach(() => {
  useConversations.setState({ byKey: {} });
  useElsewhere.setState({ byWorkspace: {} });
  forgetListed("ws", "claude", "s1");
  installBridgeForTests(null);
});

describe("a conversation whose session was deleted in another page", () => {
  it("is refused its next message, which goes back to the box, and the lists read again", async () => {
    noteListed("ws", [{ engine: "claude", sessionId: "claude:s1" }]);
    const calls = fakeDaemon([{ sessionId: "claude:s2", engine: "claude" }]);
    openClaude();
    await sendMessage("tab", { text: "say Made again." });
    const c = conversation("tab")!;
    expect(sends(calls)).toBe(0);
    expect(c).toMatchObject({ gone: true, sending: false, backInBox: 1 });
    expect(c.view.items.some((i) => i.kind === "user")).toBe(false);
    expect(useElsewhere.getState().byWorkspace.ws?.changes).toBe(1);
    // The catalog was searched for the session in any state.
    const searches = calls.filter(([cmd]) => cmd === "list_workspace_sessions");
    expect(searches[0]![1]).toMatchObject({ workspaceId: "ws", query: { keyword: "s1", engine: "claude", status: "all" } });
    // Missed twice, a moment apart; asked no more once known gone.
    expect(searches).toHaveLength(2);
    await sendMessage("tab", { text: "again" });
    expect(calls.filter(([cmd]) => cmd === "list_workspace_sessions")).toHaveLength(2);
    expect(sends(calls)).toBe(0);
  });

  it("is refused when it was the workspace's only session of its agent, whose scan now finds none", async () => {
    noteListed("ws", [{ engine: "claude", sessionId: "claude:s1" }]);
    const calls = fakeDaemon([], {
      partialSource: "claude-uncertain-empty",
      sourceStatuses: [{ engine: "claude", completeness: "uncertain_empty", reason: "claude-uncertain-empty" }],
    });
    openClaude();
    await sendMessage("tab", { text: "say Made again." });
    expect(sends(calls)).toBe(0);
    expect(conversation("tab")).toMatchObject({ gone: true, backInBox: 1 });
  });

  // The page cannot tell it was deleted: the message goes as it always did.
  const sent: {
    name: string;
    seen: boolean;
    catalog: { sessionId: string; engine: string; archivedAt?: number }[] | Error;
    page?: Record<string, unknown>;
    searched: boolean;
  }[] = [
    { name: "still listed, archived or not", seen: true, catalog: [{ sessionId: "claude:s1", engine: "claude", archivedAt: 5 }], searched: true },
    { name: "never seen listed (too new for the catalog)", seen: false, catalog: [], searched: false },
    { name: "the catalog could not be read", seen: true, catalog: new Error("catalog failed"), searched: true },
    // A slow agent or a cut-short scan: the list lacks it without saying it is gone.
    { name: "the list names a source it read only in part", seen: true, catalog: [], page: { partialSource: "claude" }, searched: true },
    {
      name: "the engine's source was read degraded",
      seen: true,
      catalog: [],
      page: { sourceStatuses: [{ engine: "codex", completeness: "complete" }, { engine: "claude", completeness: "degraded" }] },
      searched: true,
    },
  ];
  for (const { name, seen, catalog, page, searched } of sent)
    it(`is sent to when ${name}`, async () => {
      if (seen) noteListed("ws", [{ engine: "claude", sessionId: "s1" }]);
      const calls = fakeDaemon(catalog, page);
      openClaude();
      await sendMessage("tab", { text: "go on" });
      expect(sends(calls)).toBe(1);
      expect(calls.some(([cmd]) => cmd === "list_workspace_sessions")).toBe(searched);
      expect(conversation("tab")!.gone).toBeUndefined();
    });

  it("is sent to when the catalog does not answer within the bound", async () => {
    noteListed("ws", [{ engine: "claude", sessionId: "s1" }]);
    const calls = catalogAnswering(() => new Promise(() => {}));
    vi.useFakeTimers();
    try {
      openClaude();
      const sending = sendMessage("tab", { text: "go on" });
      await vi.advanceTimersByTimeAsync(GONE_CHECK_BOUND_MS - 1);
      expect(calls).not.toContain("engine_send_message");
      await vi.advanceTimersByTimeAsync(1);
      await sending;
      expect(calls).toContain("engine_send_message");
      expect(conversation("tab")!.gone).toBeUndefined();
    } finally {
      vi.useRealTimers();
    }
  });

  it("is sent to when a read lacks the session and the read after it lists it (a session being written)", async () => {
    noteListed("ws", [{ engine: "claude", sessionId: "s1" }]);
    let reads = 0;
    const calls = catalogAnswering(() => ({ data: reads++ === 0 ? [] : [{ sessionId: "claude:s1", engine: "claude", title: "t" }], nextCursor: null }));
    vi.useFakeTimers();
    try {
      openClaude();
      const sending = sendMessage("tab", { text: "go on" });
      await vi.advanceTimersByTimeAsync(GONE_RECHECK_MS - 1);
      expect(calls.filter((cmd) => cmd === "list_workspace_sessions")).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(1);
      await sending;
      expect(calls.filter((cmd) => cmd === "list_workspace_sessions")).toHaveLength(2);
      expect(calls).toContain("engine_send_message");
      expect(conversation("tab")!.gone).toBeUndefined();
    } finally {
      vi.useRealTimers();
    }
  });

  it("says so when its page is shown again, at rest only", async () => {
    noteListed("ws", [{ engine: "claude", sessionId: "s1" }]);
    const calls = fakeDaemon([]);
    openClaude();
    useConversations.setState((s) => ({ byKey: { ...s.byKey, tab: { ...s.byKey.tab!, view: { ...s.byKey.tab!.view, status: "running" } } } }));
    lookWhetherGone("tab");
    expect(calls).toHaveLength(0);
    useConversations.setState((s) => ({ byKey: { ...s.byKey, tab: { ...s.byKey.tab!, view: { ...s.byKey.tab!.view, status: "idle" } } } }));
    lookWhetherGone("tab");
    await vi.waitFor(() => expect(conversation("tab")!.gone).toBe(true), { timeout: GONE_RECHECK_MS + 2000 });
  });
});
