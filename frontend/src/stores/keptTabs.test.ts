// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridgeForTests, type Transport } from "../native";
import type { WorkspaceInfo } from "../native/records";
import { flushClientStores, loadClientStore, useClientStores, type StoreDoc } from "./clientStore";
import { installAddress, restorePlace } from "./address";
import type { Conversation } from "./conversations/record";
import { useConversations } from "./conversations/state";
import { keepUnsent, setUnsent, unsentOf, useUnsent } from "./keptUnsent";
import { keepOpenTabs, restoreOpenTabs } from "./keptTabs";
import { dropOldBrowserPages, KEPT_BROWSER_PAGES } from "./pageKept";
import { forgetPageKeyForTests } from "./pageIdentity";
import { useUi, type WorkspaceTabs } from "./ui";
import { useWorkspaces } from "./workspaces";

// The native side's stores as the daemon or the window keeps them: a patch
// sets members, a write replaces the whole document.
let disk: Record<string, StoreDoc> = {};
const bridge = {
  invoke: async (command: string, args?: unknown) => {
    const a = args as { store: string; patch?: StoreDoc; data?: StoreDoc };
    if (command === "client_store_read") return disk[a.store] ?? null;
    if (command === "client_store_patch") disk[a.store] = { ...(disk[a.store] ?? {}), ...a.patch };
    if (command === "client_store_write") disk[a.store] = a.data ?? {};
    return null;
  },
  listen: () => () => {},
};

const tabsOf = (...ids: string[]): WorkspaceTabs => ({ extra: ids.map((id) => ({ id, kind: "conversation", title: id, params: { engine: "claude", sessionId: id } })), active: ids[0] ?? "home" });

// A page starting: its stores read afresh from the native side, its tabs kept
// from then on. The window's label comes from its address, a browser's page
// from its session storage.
async function startPage(transport: Transport, label = "main"): Promise<() => void> {
  forgetPageKeyForTests();
  installBridgeForTests(bridge, transport);
  history.replaceState(null, "", label === "main" ? "/" : `/?window=${label}`);
  useClientStores.setState({ docs: {}, loaded: {} });
  useUi.setState({ tabs: {} });
  await loadClientStore("layout");
  restoreOpenTabs();
  return keepOpenTabs();
}

async function change(tabs: Record<string, WorkspaceTabs>): Promise<void> {
  useUi.setState({ tabs });
  await flushClientStores();
}

beforeEach(() => {
  disk = {};
  sessionStorage.clear();
  localStorage.clear();
  useWorkspaces.setState({ workspaces: [{ id: "ws", name: "proj", path: "/p" } as WorkspaceInfo] });
});
afterEach(() => installBridgeForTests(null));

describe("each page's kept tabs", () => {
  it("two windows and a browser on the window's daemon reopen their own", async () => {
    const pages: [Transport, string, WorkspaceTabs][] = [
      ["desktop", "main", tabsOf("a")],
      ["desktop", "main-2", tabsOf("b")],
      ["web", "main", tabsOf("c")],
    ];
    const browserSession: Record<string, string> = {};
    for (const [transport, label, tabs] of pages) {
      const stop = await startPage(transport, label);
      await change({ ws: tabs });
      stop();
      if (transport === "web") Object.assign(browserSession, { ...sessionStorage });
    }
    // Each reload finds its own tabs, whatever the others did last.
    for (const [transport, label, tabs] of pages) {
      if (transport === "web") for (const [k, v] of Object.entries(browserSession)) sessionStorage.setItem(k, v);
      const stop = await startPage(transport, label);
      stop();
      expect(useUi.getState().tabs.ws).toEqual(tabs);
    }
    // Written member by member: no page's write held another page's tabs.
    expect(Object.keys(disk.layout!).filter((k) => k.startsWith("openTabs:")).length).toBe(3);
  });

  it("the map all pages shared before is taken over by the first page, once", async () => {
    disk.layout = { openTabs: { ws: tabsOf("old") }, sidebarWidth: 300 };
    let stop = await startPage("desktop", "main");
    expect(useUi.getState().tabs.ws).toEqual(tabsOf("old"));
    stop();
    await flushClientStores();
    expect(disk.layout!.openTabs).toBeNull();
    expect(disk.layout!.sidebarWidth).toBe(300);
    stop = await startPage("desktop", "main-2");
    stop();
    expect(useUi.getState().tabs.ws).toBeUndefined();
    stop = await startPage("desktop", "main");
    stop();
    expect(useUi.getState().tabs.ws).toEqual(tabsOf("old"));
  });

  it("a new page of a browser starts from that browser's last page, then keeps its own", async () => {
    let stop = await startPage("web");
    await change({ ws: tabsOf("first") });
    stop();
    sessionStorage.clear(); // another tab, or the browser started again
    stop = await startPage("web");
    expect(useUi.getState().tabs.ws).toEqual(tabsOf("first"));
    await change({ ws: tabsOf("second") });
    stop();
    const members = Object.keys(disk.layout!).filter((k) => k.startsWith("openTabs:web:"));
    expect(members.length).toBe(2);
  });

  it("what browser pages kept beyond the newest few is dropped; windows' stay", async () => {
    const layout: StoreDoc = { "openTabs:window:main": { at: 1, value: {} }, sidebarWidth: 280 };
    for (let i = 0; i < KEPT_BROWSER_PAGES + 3; i++) {
      const id = i.toString(16).padStart(16, "0");
      layout[`openTabs:web:${id}`] = { at: 1000 + i, value: {} };
      layout[`openFiles:web:${id}`] = { at: 1000 + i, value: {} };
    }
    disk.layout = layout;
    const stop = await startPage("web");
    stop();
    await dropOldBrowserPages("layout", ["openTabs", "openFiles"]);
    const kept = Object.keys(disk.layout!);
    // This page's own is not written yet; the newest others stay, with both their members.
    expect(kept.filter((k) => k.startsWith("openTabs:web:")).length).toBe(KEPT_BROWSER_PAGES - 1);
    expect(kept.filter((k) => k.startsWith("openFiles:web:")).length).toBe(KEPT_BROWSER_PAGES - 1);
    expect(kept).toContain(`openTabs:web:${(KEPT_BROWSER_PAGES + 2).toString(16).padStart(16, "0")}`);
    expect(kept).not.toContain(`openTabs:web:${"0".repeat(16)}`);
    expect(disk.layout!["openTabs:window:main"]).toBeTruthy();
    expect(disk.layout!.sidebarWidth).toBe(280);
  });

  it("a tab named by its kind reopens without the name it was opened with", async () => {
    const stop = await startPage("desktop");
    await change({ ws: { extra: [{ id: "sessions", kind: "sessions", title: "All sessions" }, { id: "c", kind: "conversation", title: "fix the build", params: { engine: "codex", sessionId: "t1" } }], active: "sessions" } });
    stop();
    (await startPage("desktop"))();
    expect(useUi.getState().tabs.ws!.extra).toEqual([{ id: "sessions", kind: "sessions" }, { id: "c", kind: "conversation", title: "fix the build", params: { engine: "codex", sessionId: "t1" } }]);
  });

  it("a change made just before the page goes is written as it goes, not lost with the page", async () => {
    await startPage("desktop");
    const stop = installAddress();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      useUi.setState({ tabs: { ws: tabsOf("last") } });
      window.dispatchEvent(new Event("pagehide"));
      for (let i = 0; i < 50 && !disk.layout?.["openTabs:window:main"]; i++) await Promise.resolve();
      expect((disk.layout?.["openTabs:window:main"] as { value: unknown } | undefined)?.value).toEqual({ ws: tabsOf("last") });
    } finally {
      vi.useRealTimers();
      stop();
    }
  });

  it("a conversation no agent has named yet comes back, shown, only while it holds unsent text, with its agent and choices", async () => {
    const choice = { accessMode: "read-only", model: "gemini-x", effort: "high", collaboration: "default" };
    const named = { key: "new-1", workspaceId: "ws", engine: "gemini", threadId: null, shared: null, view: { sessionId: null }, choice } as unknown as Conversation;
    const kept = () => (disk.layout?.["openTabs:window:main"] as { value: Record<string, WorkspaceTabs> } | undefined)?.value.ws;
    let stop = await startPage("desktop");
    let stopUnsent = keepUnsent();
    useConversations.setState({ byKey: { "new-1": named } });
    await change({ ws: { extra: [{ id: "new-1", kind: "conversation", params: { fresh: true } }], active: "new-1" } });
    expect(kept()).toBeUndefined();
    setUnsent("ws", "new-1", "half a thought");
    await flushClientStores();
    expect(kept()).toEqual({ extra: [{ id: "new-1", kind: "conversation", params: { engine: "gemini", choice } }], active: "new-1" });
    stop();
    stopUnsent();

    // The next start: the window's place names the workspace alone.
    useConversations.setState({ byKey: {} });
    useUnsent.setState({ byWorkspace: {} });
    disk.app = { "place:window:main": { at: 1, value: "/app/w/ws" } };
    stop = await startPage("desktop");
    await loadClientStore("app");
    restorePlace();
    stopUnsent = keepUnsent();
    expect(useUi.getState().tabs.ws).toEqual({ extra: [{ id: "new-1", kind: "conversation", params: { engine: "gemini", choice } }], active: "new-1" });
    expect(unsentOf(useUnsent.getState().byWorkspace, "ws", "new-1")).toBe("half a thought");
    // Reopened and emptied before it is ever shown: nothing to bring back.
    setUnsent("ws", "new-1", "");
    await flushClientStores();
    expect(kept()).toBeUndefined();
    stop();
    stopUnsent();
  });
});
