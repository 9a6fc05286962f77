import { afterEach, describe, expect, it } from "vitest";
import { installBridgeForTests } from "../native";
import type { WorkspaceInfo } from "../native/records";
import { currentPlace, installAddress, pathOfPlace, placeFromPath, restorePlace, type Place } from "./address";
import { useClientStores } from "./clientStore";
import { useWorkspaces } from "./workspaces";
import type { Conversation } from "./conversations";
import { DEFAULT_CHOICE } from "./conversations/choices";
import { emptyView } from "./conversations/reducer";
import { useConversations } from "./conversations/state";
import { useUi } from "./ui";

// What this page kept under a member of its own.
const kept = (store: "app" | "layout", member: string) => (useClientStores.getState().docs[store]?.[member] as { value?: unknown } | undefined)?.value;

describe("the address of a place in the workbench", () => {
  const places: [string, Place][] = [
    ["/app", { workspaceId: null, tab: null, session: null }],
    ["/app/w/ws-1", { workspaceId: "ws-1", tab: null, session: null }],
    ["/app/w/ws-1/git", { workspaceId: "ws-1", tab: "git", session: null }],
    ["/app/w/ws-1/terminal", { workspaceId: "ws-1", tab: "terminal", session: null }],
    ["/app/w/a%2Fb%20c/s/claude/claude%3A1f2e", { workspaceId: "a/b c", tab: null, session: { engine: "claude", sessionId: "claude:1f2e" } }],
  ];
  it.each(places)("%s round-trips", (path, place) => {
    expect(placeFromPath(path)).toEqual(place);
    expect(pathOfPlace(place)).toBe(path);
  });

  it.each([
    ["/login", null],
    ["/application/w/x", null],
    ["/app/x/ws-1", null],
    ["/app/w/%E0%A4%A", null], // not percent-decodable
    ["/app/w/ws-1/home", "ws-1"], // Home is the workspace's own address
    ["/app/w/ws-1/s/claude", "ws-1"], // a session without its id
    ["/app/w/ws-1/nonsense/tab", "ws-1"],
  ])("%s names workspace %s and no tab", (path, workspaceId) => {
    expect(placeFromPath(path)).toEqual({ workspaceId, tab: null, session: null });
  });
});

describe("where the workbench stands", () => {
  afterEach(() => {
    useConversations.setState({ byKey: {} });
    useClientStores.setState({ docs: {}, loaded: {} });
  });
  const conversationTab = (id: string, params: Record<string, unknown>) => ({ id, kind: "conversation", params });
  const standing = (tab: ReturnType<typeof conversationTab>, c?: Partial<Conversation>) => {
    useUi.setState({ activeWorkspaceId: "ws-1", tabs: { "ws-1": { extra: [tab], active: tab.id } } });
    useConversations.setState({ byKey: c ? { [tab.id]: { key: tab.id, shared: null, threadId: null, choice: DEFAULT_CHOICE, ...c } as Conversation } : {} });
    return currentPlace();
  };
  const view = (sessionId: string | null) => ({ ...emptyView([]), sessionId });

  it.each<[string, ReturnType<typeof conversationTab>, Partial<Conversation> | undefined, Place["session"]]>([
    ["a new conversation before its first answer", conversationTab("new-1", { fresh: true }), { engine: "claude", view: view(null) }, null],
    ["a new conversation once Claude named its session", conversationTab("new-1", { fresh: true }), { engine: "claude", view: view("abc") }, { engine: "claude", sessionId: "abc" }],
    ["a new Codex conversation once its thread started", conversationTab("new-1", { fresh: true }), { engine: "codex", threadId: "thr_9", view: view(null) }, { engine: "codex", sessionId: "thr_9" }],
    ["a session opened from the list, its conversation not made yet", conversationTab("s", { engine: "gemini", sessionId: "g1" }), undefined, { engine: "gemini", sessionId: "g1" }],
    ["a session rewound into a new one", conversationTab("s", { engine: "claude", sessionId: "old" }), { engine: "claude", view: view("new") }, { engine: "claude", sessionId: "new" }],
    ["a shared session (its own commands)", conversationTab("shared:x", { sharedThreadId: "shared:x" }), { engine: "claude", shared: "shared:x", view: view("abc") }, null],
  ])("%s", (_, tab, c, session) => {
    expect(standing(tab, c)).toEqual({ workspaceId: "ws-1", tab: null, session });
  });
});

describe("the window's place over a reload of its page", () => {
  afterEach(() => {
    installBridgeForTests(null);
    useClientStores.setState({ docs: {}, loaded: {} });
    useConversations.setState({ byKey: {} });
    delete (globalThis as { window?: unknown }).window;
  });

  it("is kept as the workbench moves and reopened when the page starts again", () => {
    installBridgeForTests({ invoke: async () => null, listen: () => () => {} }, "desktop");
    (globalThis as { window?: unknown }).window = globalThis;
    useWorkspaces.setState({ workspaces: [{ id: "ws-1", name: "proj", path: "/p" } as WorkspaceInfo] });
    useUi.setState({ activeWorkspaceId: "ws-1", tabs: { "ws-1": { extra: [{ id: "new-1", kind: "conversation", params: { fresh: true } }], active: "new-1" } } });
    const stop = installAddress();
    // The conversation's agent names its session: the place is kept with it.
    useConversations.setState({ byKey: { "new-1": { key: "new-1", engine: "claude", shared: null, threadId: null, choice: DEFAULT_CHOICE, view: { ...emptyView([]), sessionId: "abc" } } as Conversation } });
    expect(kept("app", "place:window:main")).toBe("/app/w/ws-1/s/claude/abc");
    stop();
    // The reloaded page: no tab is open, and the kept place opens the session.
    useUi.setState({ activeWorkspaceId: "ws-1", tabs: {} });
    useConversations.setState({ byKey: {} });
    restorePlace();
    expect(currentPlace()).toEqual({ workspaceId: "ws-1", tab: null, session: { engine: "claude", sessionId: "abc" } });
  });
});

describe("the open tabs over a reload", () => {
  afterEach(() => {
    installBridgeForTests(null);
    useClientStores.setState({ docs: {}, loaded: {} });
    useConversations.setState({ byKey: {} });
    useUi.setState({ activeWorkspaceId: null, tabs: {} });
    delete (globalThis as { window?: unknown }).window;
  });

  it("reopen every conversation by its session, the Sessions list and a board; one never answered stays closed", () => {
    installBridgeForTests({ invoke: async () => null, listen: () => () => {} }, "desktop");
    (globalThis as { window?: unknown }).window = globalThis;
    useWorkspaces.setState({ workspaces: [{ id: "ws-1", name: "proj", path: "/p" } as WorkspaceInfo, { id: "ws-2", name: "other", path: "/o" } as WorkspaceInfo] });
    const conversation = (key: string, c: Partial<Conversation>) => ({ key, shared: null, threadId: null, choice: DEFAULT_CHOICE, view: emptyView([]), ...c }) as Conversation;
    useUi.setState({
      activeWorkspaceId: "ws-1",
      tabs: {
        "ws-1": {
          extra: [
            { id: "new-1", kind: "conversation", title: "say one", params: { fresh: true } },
            { id: "new-2", kind: "conversation", params: { fresh: true } },
            { id: "session:codex:thr_1", kind: "conversation", title: "Named", params: { engine: "codex", sessionId: "thr_1" } },
            { id: "sessions", kind: "sessions", title: "All sessions" },
            { id: "tool:kanban", kind: "kanban", title: "Kanban" },
          ],
          active: "session:codex:thr_1",
        },
        "ws-2": { extra: [{ id: "new-3", kind: "conversation", params: { fresh: true } }], active: "new-3" },
        gone: { extra: [{ id: "sessions", kind: "sessions" }], active: "sessions" },
      },
    });
    const stop = installAddress();
    useConversations.setState({
      byKey: {
        "new-1": conversation("new-1", { engine: "claude", view: { ...emptyView([]), sessionId: "abc" } }),
        // A rewind: the conversation continues in another thread than it opened.
        "session:codex:thr_1": conversation("session:codex:thr_1", { engine: "codex", threadId: "thr_2" }),
        "new-2": conversation("new-2", { engine: "claude" }),
      },
    });
    stop();
    const tabsKept = kept("layout", "openTabs:window:main") as Record<string, unknown>;
    expect(Object.keys(tabsKept).sort()).toEqual(["gone", "ws-1"]);

    // The reloaded page: nothing open, then the kept tabs of the registered workspaces.
    expect(kept("app", "place:window:main")).toBe("/app/w/ws-1/s/codex/thr_2");
    useUi.setState({ activeWorkspaceId: "ws-1", tabs: {} });
    useConversations.setState({ byKey: {} });
    useWorkspaces.setState({ workspaces: [{ id: "ws-1", name: "proj", path: "/p" } as WorkspaceInfo, { id: "ws-2", name: "other", path: "/o" } as WorkspaceInfo] });
    restorePlace();
    const tabs = useUi.getState().tabs;
    expect(tabs["ws-1"]!.extra).toEqual([
      { id: "new-1", kind: "conversation", title: "say one", params: { engine: "claude", sessionId: "abc" } },
      { id: "session:codex:thr_1", kind: "conversation", title: "Named", params: { engine: "codex", sessionId: "thr_2" } },
      // Named by their kind again, in the page's language of the moment.
      { id: "sessions", kind: "sessions" },
      { id: "tool:kanban", kind: "kanban" },
    ]);
    // The kept place picks the tab shown: the rewound conversation's.
    expect(tabs["ws-1"]!.active).toBe("session:codex:thr_1");
    expect(tabs["ws-2"]).toBeUndefined();
    expect(tabs.gone).toBeUndefined();
  });
});
